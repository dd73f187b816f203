#pragma once

// A real HTTP server on 127.0.0.1 for tests of what the program posts: it
// keeps every request it reads and answers each with the next status of its
// script (the last one repeats); a status of 0 never answers, leaving the
// connection open until the client gives up.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

namespace vantor::test {

struct CaughtRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

class HttpCatcher {
public:
    static constexpr int kNeverAnswer = 0;

    // Listens at once; the test fails when it cannot.
    explicit HttpCatcher(QList<int> statuses);

    [[nodiscard]] QUrl Url(const QString& path) const;
    // The requests read so far (the event loop must run to read them).
    [[nodiscard]] const QList<CaughtRequest>& Requests() const { return requests_; }
    // Runs the event loop until count requests were read, at most timeoutMs.
    bool WaitForRequests(int count, int timeoutMs);

private:
    void Read(QTcpSocket* socket);

    QList<int> statuses_;
    QList<CaughtRequest> requests_;
    QMap<QTcpSocket*, QByteArray> pending_;
    // Last: its sockets go first, while what they touch on the way is still there.
    QTcpServer server_;
};

}  // namespace vantor::test
