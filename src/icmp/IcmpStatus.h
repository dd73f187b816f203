#pragma once

// Outcome codes of one echo, in the IP status family that the requester's
// reply record and LastErrorCode use throughout the system.

#include <cstdint>

namespace vantor::icmp {

inline constexpr int kIpSuccess = 0;
inline constexpr int kIpDestNetUnreachable = 11002;
inline constexpr int kIpDestHostUnreachable = 11003;
inline constexpr int kIpDestProtUnreachable = 11004;
inline constexpr int kIpDestPortUnreachable = 11005;
inline constexpr int kIpPacketTooBig = 11009;
inline constexpr int kIpReqTimedOut = 11010;
inline constexpr int kIpBadRoute = 11012;
inline constexpr int kIpTtlExpiredTransit = 11013;
inline constexpr int kIpTtlExpiredReassembly = 11014;
inline constexpr int kIpParamProblem = 11015;
inline constexpr int kIpSourceQuench = 11016;
inline constexpr int kIpBadDestination = 11018;
inline constexpr int kIpGeneralFailure = 11050;

// The status an ICMP error message (type, code) reports for the echo it quotes.
int StatusFromIcmpError(std::uint8_t type, std::uint8_t code);

// The status of an echo that could not leave this host, from the errno of
// the failed send.
int StatusFromSendErrno(int error);

}  // namespace vantor::icmp
