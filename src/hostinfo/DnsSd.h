#pragma once

// What services a host announces over DNS-SD, asked by one unicast mDNS
// query straight to its port 5353 (as its name is asked): the list of its
// service types (PTR _services._dns-sd._udp.local) and, in the same query,
// the instances of the few types whose TXT record names the device's model.
// A responder such as avahi answers all the questions in one datagram, with
// each instance's TXT record beside its PTR.
//
// The answer is read with the same bounds as the name's: every name, label,
// pointer chain and record within the datagram, no compression loops, a
// bounded number of records, and texts cut to a bounded length with control
// characters removed.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantor::hostinfo {

// Service types whose TXT record names the model, and the keys that do, in
// order of preference. Printers name it in "ty"; Google Cast in "md" (its
// "fn" is the name its owner gave it, taken only when there is no "md");
// AirPlay, device-info and HomeKit in "model" or "md"; AirTunes in "am".
struct ModelService {
    const char* type;  // e.g. "_ipp._tcp"
    std::vector<const char*> keys;
};
const std::vector<ModelService>& ModelServices();

inline constexpr int kMaxServices = 32;
inline constexpr int kMaxServiceTextLength = 64;
inline constexpr int kMaxModelTextLength = 128;

struct DnsSdAnswer {
    QStringList services;  // "_ipp._tcp", sorted and unique
    QString txtModel;
    QString txtModelService;
};

std::vector<std::uint8_t> DnsSdQuery(std::uint16_t id);

// What an answer with that ID says; nothing when the datagram is no valid
// answer to the query.
std::optional<DnsSdAnswer> ParseDnsSdAnswer(std::span<const std::uint8_t> datagram,
                                            std::uint16_t id);

}  // namespace vantor::hostinfo
