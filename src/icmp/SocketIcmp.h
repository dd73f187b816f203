#pragma once

// The real ICMP library: echo handles backed by ICMP sockets (EchoSocket.h).
//
// Which socket kind a handle gets is chosen when it is created:
// VANTOR_ICMP_MODE=datagram or VANTOR_ICMP_MODE=raw in the environment forces
// one kind; unset (or any other value) tries a datagram ICMP socket first and
// falls back to a raw socket. A loader made with an explicit kind ignores the
// environment.

#include <QString>
#include <memory>
#include <optional>

#include "EchoSocket.h"
#include "IcmpProvider.h"

namespace vantor::icmp {

inline constexpr const char* kIcmpModeVariable = "VANTOR_ICMP_MODE";

// The kind VANTOR_ICMP_MODE asks for.
SocketKind SocketKindFromEnvironment();

// A loader of the real library; without a kind, each handle follows
// VANTOR_ICMP_MODE as it is when the handle is created.
std::shared_ptr<IcmpLoader> MakeSocketIcmpLoader(std::optional<SocketKind> kind = std::nullopt);

// What to tell the user when no ICMP socket can be opened ("Unable to get
// ping handle"): how to allow ICMP echo for everyone or for this program.
// programPath names the binary; empty uses the running application's.
QString IcmpPermissionAdvice(const QString& programPath = {});

}  // namespace vantor::icmp
