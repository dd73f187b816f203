#pragma once

// The answer of a web server to "GET /", read as it arrives: its status, its
// Server header and the title of its page. Every answer is hostile input: the
// reader keeps at most kHttpHeadLimit bytes of head and kHttpBodyLimit bytes of
// body, and says as soon as it needs nothing more, so that a never-ending page
// costs no more than those bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantor::hostinfo {

inline constexpr qsizetype kHttpHeadLimit = 16 * 1024;
inline constexpr qsizetype kHttpBodyLimit = 64 * 1024;

struct HttpAnswer {
    int status = 0;  // 0: no complete HTTP head was read
    QString server;
    // Only of an answer that is no redirect: the body of a 3xx is the
    // server's stock "Moved" page and names nothing.
    QString title;
};

class HttpAnswerReader {
public:
    // Takes the next bytes of the answer; false once no more are wanted: the
    // head is too long or the answer ends without a title (a redirect, an
    // empty body), or the body is complete, holds its whole title or has
    // reached its limit. Bytes beyond the limits are dropped.
    bool Feed(QByteArrayView bytes);
    [[nodiscard]] bool WantsMore() const { return !done_; }
    // What the bytes so far say. A head not yet ended says nothing; a title
    // whose end tag has not arrived is not taken.
    [[nodiscard]] HttpAnswer Answer() const;
    // Bytes kept, never more than the two limits together.
    [[nodiscard]] qsizetype Kept() const { return received_.size(); }

private:
    static constexpr qint64 kNoLength = -1;       // no Content-Length header
    static constexpr qint64 kUnknownLength = -2;  // one that tells no single length
    struct Head {
        int status = 0;
        QByteArray server;
        qint64 contentLength = kNoLength;
        bool chunked = false;
    };

    void FindHead();
    void CheckBodyComplete();
    [[nodiscard]] QByteArrayView Body() const;

    QByteArray received_;
    qsizetype headEnd_ = -1;  // where the body starts, once the head has ended
    qsizetype headScanned_ = 0;
    qsizetype titleScanned_ = 0;
    Head head_;
    bool done_ = false;
};

// The text of the first <title> element of a page, entities decoded and
// cleaned (see CleanBannerText); empty without a whole element.
QString PageTitle(QByteArrayView page);

// The data of a chunked body, as far as its chunks are whole and well formed.
QByteArray JoinChunks(QByteArrayView body);

// Bytes that are valid UTF-8 as such, anything else as Latin-1, as old
// devices write their pages without saying.
QString DecodeWebText(QByteArrayView bytes);

}  // namespace vantor::hostinfo
