#include "net/NeighbourTable.h"

#include <QStringList>

#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace vantor::net {
namespace {

struct SocketCloser {
    void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};
using NetlinkSocket = std::unique_ptr<mnl_socket, SocketCloser>;

NetlinkSocket OpenRoute() {
    NetlinkSocket socket(mnl_socket_open(NETLINK_ROUTE));
    if (socket && mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
        socket.reset();
    }
    return socket;
}

std::chrono::milliseconds TicksToMilliseconds(std::uint32_t ticks) {
    static const long perSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    return std::chrono::milliseconds(static_cast<std::int64_t>(ticks) * 1000 / perSecond);
}

struct DumpState {
    std::vector<NeighbourEntry>* entries = nullptr;
};

int ReadAttribute(const nlattr* attribute, void* data) {
    auto* entry = static_cast<NeighbourEntry*>(data);
    const std::uint16_t length = mnl_attr_get_payload_len(attribute);
    const void* payload = mnl_attr_get_payload(attribute);
    switch (mnl_attr_get_type(attribute)) {
        case NDA_DST:
            if (length == sizeof entry->address) {
                std::memcpy(&entry->address, payload, sizeof entry->address);
            }
            break;
        case NDA_LLADDR:
            if (length == std::tuple_size_v<HardwareAddress>) {
                HardwareAddress hardware{};
                std::memcpy(hardware.data(), payload, hardware.size());
                entry->hardware = hardware;
            }
            break;
        case NDA_CACHEINFO:
            if (length >= sizeof(nda_cacheinfo)) {
                nda_cacheinfo info{};
                std::memcpy(&info, payload, sizeof info);
                entry->confirmedAgo = TicksToMilliseconds(info.ndm_confirmed);
            }
            break;
        default:
            break;
    }
    return MNL_CB_OK;
}

int ReadEntry(const nlmsghdr* header, void* data) {
    auto* state = static_cast<DumpState*>(data);
    if (header->nlmsg_type != RTM_NEWNEIGH || mnl_nlmsg_get_payload_len(header) < sizeof(ndmsg)) {
        return MNL_CB_OK;
    }
    const auto* message = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(header));
    if (message->ndm_family != AF_INET || state->entries->size() >= kMaxNeighbourEntries) {
        return MNL_CB_OK;
    }
    NeighbourEntry entry;
    entry.interfaceIndex = message->ndm_ifindex;
    entry.state = message->ndm_state;
    mnl_attr_parse(header, sizeof(ndmsg), ReadAttribute, &entry);
    if (entry.address != 0) {
        state->entries->push_back(entry);
    }
    return MNL_CB_OK;
}

}  // namespace

bool NeighbourEntry::IsReachable() const {
    return (state & NUD_REACHABLE) != 0;
}

bool NeighbourEntry::IsBeingVerified() const {
    return (state & (NUD_DELAY | NUD_PROBE)) != 0;
}

std::optional<std::vector<NeighbourEntry>> ReadNeighbourTable() {
    const NetlinkSocket socket = OpenRoute();
    if (!socket) {
        return std::nullopt;
    }
    // Room for a full dump message; the kernel fills at most a page or two.
    std::vector<char> buffer(32768);
    nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
    request->nlmsg_type = RTM_GETNEIGH;
    request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    const auto sequence = static_cast<unsigned>(std::time(nullptr));
    request->nlmsg_seq = sequence;
    auto* message = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ndmsg)));
    message->ndm_family = AF_INET;
    if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) {
        return std::nullopt;
    }
    const unsigned portId = mnl_socket_get_portid(socket.get());
    std::vector<NeighbourEntry> entries;
    DumpState state{&entries};
    for (;;) {
        const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
        if (received < 0) {
            return std::nullopt;
        }
        const int result = mnl_cb_run(buffer.data(), static_cast<std::size_t>(received), sequence,
                                      portId, ReadEntry, &state);
        if (result == MNL_CB_STOP) {
            return entries;
        }
        if (result < 0) {
            return std::nullopt;
        }
    }
}

bool MarkNeighbourStale(const NeighbourEntry& entry) {
    if (!entry.hardware) {
        return false;
    }
    const NetlinkSocket socket = OpenRoute();
    if (!socket) {
        return false;
    }
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
    request->nlmsg_type = RTM_NEWNEIGH;
    request->nlmsg_flags = NLM_F_REQUEST | NLM_F_REPLACE | NLM_F_ACK;
    const auto sequence = static_cast<unsigned>(std::time(nullptr));
    request->nlmsg_seq = sequence;
    auto* message = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ndmsg)));
    message->ndm_family = AF_INET;
    message->ndm_ifindex = entry.interfaceIndex;
    message->ndm_state = NUD_STALE;
    mnl_attr_put(request, NDA_DST, sizeof entry.address, &entry.address);
    mnl_attr_put(request, NDA_LLADDR, entry.hardware->size(), entry.hardware->data());
    if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) {
        return false;
    }
    const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
    if (received < 0) {
        return false;
    }
    // The acknowledgement is an error message whose code is 0 on success.
    return mnl_cb_run(buffer.data(), static_cast<std::size_t>(received), sequence,
                      mnl_socket_get_portid(socket.get()), nullptr, nullptr) >= 0;
}

QString FormatHardwareAddress(const HardwareAddress& address) {
    QString text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char('-');
        }
        text += QStringLiteral("%1").arg(address[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::optional<HardwareAddress> ParseHardwareAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('-'));
    if (parts.size() != 6) {
        return std::nullopt;
    }
    HardwareAddress address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const QString& part = parts[static_cast<qsizetype>(i)];
        bool ok = false;
        const uint byte = part.toUInt(&ok, 16);
        if (!ok || part.size() != 2 || byte > 0xFF) {
            return std::nullopt;
        }
        address[i] = static_cast<std::uint8_t>(byte);
    }
    return address;
}

}  // namespace vantor::net
