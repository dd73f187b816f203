#include "app/WebhookPoster.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vantor::app {
namespace {

// Of the time limit, each pause takes a tenth times the tries so far, and
// the tries share the rest: 10 s gives tries of 2.3 s, pauses of 1 and 2 s.
int PauseMs(int limitMs, int triesSoFar) {
    return limitMs / 10 * triesSoFar;
}
int TryMs(int limitMs) {
    int pauses = 0;
    for (int tries = 1; tries < WebhookPoster::kTries; ++tries) {
        pauses += PauseMs(limitMs, tries);
    }
    return std::max(1, (limitMs - pauses) / WebhookPoster::kTries);
}

// What the messages show of the address: its path or query may hold a token.
QString Shown(const QUrl& url) {
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}

}  // namespace

struct WebhookPoster::Delivery {
    QByteArray json;
    int tries = 0;
    QDeadlineTimer deadline;
};

std::optional<QString> NotifyUrlProblem(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return QStringLiteral("--notify-url takes an http:// or https:// address");
    }
    if (url.host().isEmpty()) {
        return QStringLiteral("--notify-url takes an address with a host");
    }
    if (!url.userInfo().isEmpty()) {
        return QStringLiteral(
            "--notify-url refuses an address with a user or password: put a token in its "
            "path, or a header in a file given by --notify-header");
    }
    return std::nullopt;
}

std::optional<HttpHeaders> ReadHeaderFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("cannot read the header file \"%1\": %2").arg(path, file.errorString());
        return std::nullopt;
    }
    HttpHeaders headers;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed() : QByteArray();
        const bool token = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
            return QByteArrayView("!#$%&'*+-.^_`|~").contains(c) ||
                   std::isalnum(static_cast<unsigned char>(c));
        });
        if (!token) {
            *error = QStringLiteral("line %1 of the header file \"%2\" is not \"Name: value\"")
                         .arg(number)
                         .arg(path);
            return std::nullopt;
        }
        headers.append({name, line.mid(colon + 1).trimmed()});
    }
    return headers;
}

WebhookPoster::WebhookPoster(const QUrl& url, HttpHeaders headers, int timeLimitMs,
                             TellFailure tell)
    : url_(url), headers_(std::move(headers)), timeLimitMs_(timeLimitMs), tell_(std::move(tell)) {}

void WebhookPoster::Post(const QByteArray& json) {
    auto delivery = std::make_shared<Delivery>();
    delivery->json = json;
    delivery->deadline = QDeadlineTimer(timeLimitMs_);
    ++underWay_;
    Try(delivery);
}

void WebhookPoster::Try(const std::shared_ptr<Delivery>& delivery) {
    ++delivery->tries;
    QNetworkRequest request(url_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers_) {
        request.setRawHeader(name, value);
    }
    request.setTransferTimeout(static_cast<int>(
        std::min<qint64>(TryMs(timeLimitMs_), delivery->deadline.remainingTime())));
    QNetworkReply* reply = manager_.post(request, delivery->json);
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, delivery] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            --underWay_;
            return;
        }
        Failed(delivery,
               status > 0 ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString());
    });
}

void WebhookPoster::Failed(const std::shared_ptr<Delivery>& delivery, const QString& why) {
    const int pauseMs = PauseMs(timeLimitMs_, delivery->tries);
    if (delivery->tries < kTries && delivery->deadline.remainingTime() > pauseMs) {
        QTimer::singleShot(pauseMs, this, [this, delivery] { Try(delivery); });
        return;
    }
    --underWay_;
    tell_(QStringLiteral("The change notice to %1 was not delivered after %2 tries (%3).")
              .arg(Shown(url_))
              .arg(delivery->tries)
              .arg(why));
}

}  // namespace vantor::app
