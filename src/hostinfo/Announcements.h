#pragma once

// What the hosts of one host-information pass announce about themselves:
// the DNS-SD services (one unicast mDNS query to port 5353) and the UPnP
// root device (an M-SEARCH to port 1900, then the description from the
// LOCATION the host gives, if that is on the host itself). Asked on the main
// thread as the pass reaches each host; the answers are read there too.
//
// Each question is a piece of the pass: the pass waits for its answer no
// longer than for a node-status answer, and for a description fetch no
// longer than kFetchBound, and never beyond the bound it has for the host's
// reverse lookup. When the pass ends, fetches still running are aborted and
// later answers are dropped.

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/DeviceEvidence.h"
#include "hostinfo/PassTracker.h"
#include "hostinfo/QueryPort.h"

class QNetworkReply;

namespace vantor::hostinfo {

inline constexpr std::chrono::milliseconds kFetchBound{2000};

class Announcements : public QObject {
public:
    explicit Announcements(QObject* owner = nullptr);
    ~Announcements() override;

    // A new pass: what an earlier one gathered is dropped. `answerWait` is
    // how long a host has for each answer, `hostBound` how long the pass may
    // spend on a host from its question on.
    void Begin(std::shared_ptr<PassTracker> pass, std::chrono::milliseconds answerWait,
               std::chrono::milliseconds hostBound);
    // Asks the host (network order) once per pass.
    void Ask(std::uint32_t address);
    // The pass's results are final: fetches stop, later answers are dropped.
    void End();

    // By dotted address; only hosts that said something.
    [[nodiscard]] const QHash<QString, engine::DeviceEvidence>& Evidence() const {
        return evidence_;
    }
    [[nodiscard]] std::uint16_t DnsSdPort() const { return dnsSd_->LocalPort(); }
    [[nodiscard]] std::uint16_t SsdpPort() const { return ssdp_->LocalPort(); }

private:
    struct Asked {
        std::uint16_t dnsSdId = 0;
        PassTracker::Clock::time_point at;
        std::uint64_t dnsSdPiece = 0;
        std::uint64_t ssdpPiece = 0;
        bool dnsSdAnswered = false;
        bool ssdpAnswered = false;
    };

    void ReadDnsSd(std::span<const std::uint8_t> datagram, std::uint32_t address,
                   std::uint16_t port);
    void ReadSsdp(std::span<const std::uint8_t> datagram, std::uint32_t address);
    void Fetch(const QString& address, const QUrl& url, PassTracker::Clock::time_point askedAt);
    void Fetched(QNetworkReply* reply, const QString& address, const QByteArray& body);

    QueryPort* dnsSd_;
    QueryPort* ssdp_;
    QNetworkAccessManager network_;
    std::shared_ptr<PassTracker> pass_;
    std::chrono::milliseconds answerWait_{0};
    std::chrono::milliseconds hostBound_{0};
    std::uint16_t nextId_ = 0;
    QHash<std::uint32_t, Asked> asked_;
    QSet<QNetworkReply*> fetching_;
    QHash<QString, engine::DeviceEvidence> evidence_;
};

}  // namespace vantor::hostinfo
