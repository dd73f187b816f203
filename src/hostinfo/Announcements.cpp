#include "hostinfo/Announcements.h"

#include <arpa/inet.h>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

#include "hostinfo/DnsSd.h"
#include "hostinfo/Mdns.h"
#include "hostinfo/NodeStatus.h"
#include "hostinfo/Ssdp.h"
#include "hostinfo/UpnpDescription.h"

namespace vantor::hostinfo {
namespace {

constexpr int kHttpOk = 200;

std::span<const std::uint8_t> Bytes(const QByteArray& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.constData()),
            static_cast<std::size_t>(text.size())};
}

// Plain HTTP/1.1 to the host itself: no proxy, no cache, no redirect.
QNetworkRequest DescriptionRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setMaximumRedirectsAllowed(0);
    return request;
}

}  // namespace

Announcements::Announcements(QObject* owner)
    : QObject(owner),
      dnsSd_(new QueryPort(
          kMdnsAnswerBufferSize,
          [this](std::span<const std::uint8_t> datagram, std::uint32_t address,
                 std::uint16_t port) { ReadDnsSd(datagram, address, port); },
          this)),
      ssdp_(new QueryPort(
          kSsdpAnswerBufferSize,
          [this](std::span<const std::uint8_t> datagram, std::uint32_t address, std::uint16_t) {
              ReadSsdp(datagram, address);
          },
          this)) {
    network_.setProxy(QNetworkProxy::NoProxy);
}

Announcements::~Announcements() {
    End();
}

void Announcements::Begin(std::shared_ptr<PassTracker> pass, std::chrono::milliseconds answerWait,
                          std::chrono::milliseconds hostBound) {
    End();
    pass_ = std::move(pass);
    answerWait_ = answerWait;
    hostBound_ = hostBound;
    asked_.clear();
    evidence_.clear();
}

void Announcements::End() {
    const std::shared_ptr<PassTracker> pass = std::move(pass_);
    pass_.reset();
    // Aborting finishes each reply at once, which takes it out of the set.
    for (QNetworkReply* reply : QSet<QNetworkReply*>(fetching_)) {
        reply->abort();
    }
    if (pass) {
        for (const Asked& asked : std::as_const(asked_)) {
            pass->PieceEnded(asked.dnsSdPiece);
            pass->PieceEnded(asked.ssdpPiece);
        }
    }
}

void Announcements::Ask(std::uint32_t address) {
    if (!pass_ || asked_.contains(address)) {
        return;
    }
    Asked asked;
    asked.at = PassTracker::Clock::now();
    const auto deadline = asked.at + answerWait_;
    asked.dnsSdId = ++nextId_;
    const std::vector<std::uint8_t> query = DnsSdQuery(asked.dnsSdId);
    // A question that could not be sent has no answer to wait for.
    asked.dnsSdAnswered = !dnsSd_->SendTo(address, kMdnsPort, query);
    asked.ssdpAnswered =
        !ssdp_->SendTo(address, kSsdpPort, Bytes(SsdpSearch(FormatSenderAddress(address))));
    if (!asked.dnsSdAnswered) {
        asked.dnsSdPiece = pass_->PieceStarted(deadline);
    }
    if (!asked.ssdpAnswered) {
        asked.ssdpPiece = pass_->PieceStarted(deadline);
    }
    asked_.insert(address, asked);
}

// Only port 5353 of a host this pass asked, with the ID it was asked with,
// and only its first valid answer.
void Announcements::ReadDnsSd(std::span<const std::uint8_t> datagram, std::uint32_t address,
                              std::uint16_t port) {
    const auto found = asked_.find(address);
    if (!pass_ || port != htons(kMdnsPort) || found == asked_.end() || found->dnsSdAnswered) {
        return;
    }
    const auto answer = ParseDnsSdAnswer(datagram, found->dnsSdId);
    if (!answer) {
        return;
    }
    found->dnsSdAnswered = true;
    pass_->PieceEnded(found->dnsSdPiece);
    if (answer->services.isEmpty() && answer->txtModel.isEmpty()) {
        return;
    }
    engine::DeviceEvidence& evidence = evidence_[FormatSenderAddress(address)];
    evidence.services = answer->services;
    evidence.txtModel = answer->txtModel;
    evidence.txtModelService = answer->txtModelService;
}

// Devices answer a unicast search from whatever port they like, so only the
// address is checked; the description must then be on that address too.
void Announcements::ReadSsdp(std::span<const std::uint8_t> datagram, std::uint32_t address) {
    const auto found = asked_.find(address);
    if (!pass_ || found == asked_.end() || found->ssdpAnswered) {
        return;
    }
    const QString host = FormatSenderAddress(address);
    const auto url = SsdpDescriptionUrl(datagram, host);
    if (!url) {
        return;
    }
    found->ssdpAnswered = true;
    Fetch(host, *url, found->at);
    pass_->PieceEnded(found->ssdpPiece);
}

// At most kMaxDescriptionSize bytes within kFetchBound; a longer or slower
// answer is aborted and gives nothing.
void Announcements::Fetch(const QString& address, const QUrl& url,
                          PassTracker::Clock::time_point askedAt) {
    const auto now = PassTracker::Clock::now();
    const auto deadline = std::min(now + kFetchBound, askedAt + hostBound_);
    if (deadline <= now) {
        return;
    }
    QNetworkReply* reply = network_.get(DescriptionRequest(url));
    reply->setReadBufferSize(kMaxDescriptionSize + 1);
    fetching_.insert(reply);
    const std::uint64_t piece = pass_->PieceStarted(deadline);
    auto body = std::make_shared<QByteArray>();
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    QTimer::singleShot(bound, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() >
            kMaxDescriptionSize) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        *body += reply->read(kMaxDescriptionSize + 1 - body->size());
        if (body->size() > kMaxDescriptionSize) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, body, address, piece, pass = pass_] {
                fetching_.remove(reply);
                reply->deleteLater();
                if (pass == pass_) {
                    Fetched(reply, address, *body);
                }
                pass->PieceEnded(piece);
            });
}

void Announcements::Fetched(QNetworkReply* reply, const QString& address, const QByteArray& body) {
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != kHttpOk) {
        return;
    }
    const QByteArray whole = body + reply->read(kMaxDescriptionSize + 1 - body.size());
    if (const auto upnp = ParseUpnpDescription(whole)) {
        evidence_[address].upnp = *upnp;
    }
}

}  // namespace vantor::hostinfo
