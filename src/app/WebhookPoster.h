#pragma once

// The changes JSON posted to the user's web address, on the event loop so
// that nothing waits for it: up to three tries with growing pauses between
// them, all within one time limit, then a message that it was not delivered.
// A user and password in the address is refused (it would land in shell
// histories and logs); a token goes in the path, or a header in a file.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <optional>

#include "app/ChangeHook.h"

namespace vantor::app {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Why text is no address to post to: not http or https, no host, or a user
// or password in it.
std::optional<QString> NotifyUrlProblem(const QString& text);
// The "Name: value" lines of a header file (blank lines and lines starting
// with # skipped); *error tells why it cannot be used.
std::optional<HttpHeaders> ReadHeaderFile(const QString& path, QString* error);

class WebhookPoster : public QObject {
public:
    inline static constexpr int kTries = 3;

    WebhookPoster(const QUrl& url, HttpHeaders headers, int timeLimitMs, TellFailure tell);

    // Starts a delivery; returns at once.
    void Post(const QByteArray& json);
    // No delivery of this poster is under way.
    [[nodiscard]] bool Idle() const { return underWay_ == 0; }

private:
    struct Delivery;
    void Try(const std::shared_ptr<Delivery>& delivery);
    void Failed(const std::shared_ptr<Delivery>& delivery, const QString& why);

    const QUrl url_;
    const HttpHeaders headers_;
    const int timeLimitMs_;
    const TellFailure tell_;
    QNetworkAccessManager manager_;
    int underWay_ = 0;
};

}  // namespace vantor::app
