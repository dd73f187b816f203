#pragma once

// 127.0.9.0/30 (127.0.9.1 to 127.0.9.3) in the test's own network namespace answers echo but never
// answers a TCP connect: every TCP packet sent from the block (SYN-ACK or
// reset) is routed into a blackhole. The rule goes ahead of the local table,
// which would otherwise deliver the answers on loopback.

#include <cstdlib>

namespace vantor::test {

inline constexpr const char* kSynDroppingHost = "127.0.9.1";

inline bool RouteSynDroppingBlock() {
    return std::system(
               "ip rule show pref 10 | grep -q . || {"
               " ip rule add pref 10 from 127.0.9.0/30 ipproto tcp lookup 100 &&"
               " ip route replace blackhole default table 100 &&"
               " ip rule add pref 100 lookup local && ip rule del pref 0; }") == 0;
}

}  // namespace vantor::test
