#pragma once

#include <string>

namespace vantor::test {

// Moves the calling process into a network namespace of its own, with only
// loopback up and unprivileged ICMP echo sockets allowed. Must run before any
// thread is started: the namespace is inherited by threads created later.
// Returns an empty string on success, otherwise what went wrong.
std::string EnterPrivateNetwork();

// True once EnterPrivateNetwork has succeeded in this process.
bool InPrivateNetwork();

}  // namespace vantor::test
