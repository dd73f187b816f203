#include "IcmpStatus.h"

#include <cerrno>

namespace vantor::icmp {
namespace {

constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;

int StatusFromUnreachableCode(std::uint8_t code) {
    switch (code) {
        case 0:   // network unreachable
        case 6:   // destination network unknown
        case 9:   // network administratively prohibited
        case 11:  // network unreachable for the type of service
            return kIpDestNetUnreachable;
        case 2:
            return kIpDestProtUnreachable;
        case 3:
            return kIpDestPortUnreachable;
        case 4:  // fragmentation needed and the don't-fragment flag set
            return kIpPacketTooBig;
        case 5:
            return kIpBadRoute;
        default:  // host unreachable, unknown, isolated or prohibited
            return kIpDestHostUnreachable;
    }
}

}  // namespace

int StatusFromIcmpError(std::uint8_t type, std::uint8_t code) {
    switch (type) {
        case kDestUnreachable:
            return StatusFromUnreachableCode(code);
        case kTimeExceeded:
            return code == 0 ? kIpTtlExpiredTransit : kIpTtlExpiredReassembly;
        case kParameterProblem:
            return kIpParamProblem;
        case kSourceQuench:
            return kIpSourceQuench;
        default:
            return kIpGeneralFailure;
    }
}

int StatusFromSendErrno(int error) {
    switch (error) {
        case EMSGSIZE:
            return kIpPacketTooBig;
        case ENETUNREACH:
            return kIpDestNetUnreachable;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return kIpDestHostUnreachable;
        case EACCES:  // a broadcast address
        case EADDRNOTAVAIL:
            return kIpBadDestination;
        default:
            return kIpGeneralFailure;
    }
}

}  // namespace vantor::icmp
