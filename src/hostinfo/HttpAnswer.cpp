#include "HttpAnswer.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "BannerText.h"

namespace vantor::hostinfo {

namespace {

// A needle in lower case, found in any case (ASCII).
qsizetype IndexOfNoCase(QByteArrayView haystack, QByteArrayView needle, qsizetype from) {
    const qsizetype last = haystack.size() - needle.size();
    for (qsizetype at = std::max<qsizetype>(from, 0); at <= last; ++at) {
        bool same = true;
        for (qsizetype i = 0; i < needle.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(haystack[at + i])) == needle[i];
        }
        if (same) {
            return at;
        }
    }
    return -1;
}

// Where a tag named like the lower-case tag starts ("<title" in "<TITLE>",
// not in "<titlebar>"); -1 when none has arrived whole.
qsizetype TagAt(QByteArrayView page, QByteArrayView tag, qsizetype from) {
    for (qsizetype at = IndexOfNoCase(page, tag, from); at >= 0;
         at = IndexOfNoCase(page, tag, at + 1)) {
        const qsizetype after = at + tag.size();
        if (after >= page.size()) {
            return -1;
        }
        if (!std::isalnum(static_cast<unsigned char>(page[after]))) {
            return at;
        }
    }
    return -1;
}

// Where the text of the first whole <title> element starts and ends.
std::optional<std::pair<qsizetype, qsizetype>> TitleSpan(QByteArrayView page) {
    const qsizetype open = TagAt(page, "<title", 0);
    if (open < 0) {
        return std::nullopt;
    }
    const qsizetype textStart = page.indexOf('>', open) + 1;
    if (textStart <= 0) {
        return std::nullopt;
    }
    const qsizetype close = TagAt(page, "</title", textStart);
    if (close < 0) {
        return std::nullopt;
    }
    return std::make_pair(textStart, close);
}

bool IsRedirect(int status) {
    return status >= 300 && status < 400;
}

// An answer that carries no page: 1xx, 204 No Content, 304 Not Modified.
bool HasNoBody(int status) {
    return status < 200 || status == 204 || status == 304;
}

// "HTTP/1.1 200 OK": the status, or 0 when the line is no HTTP status line.
int StatusOf(QByteArrayView line) {
    if (!line.startsWith("HTTP/")) {
        return 0;
    }
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0 || line.size() < blank + 4) {
        return 0;
    }
    const QByteArrayView code = line.sliced(blank + 1, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (line.size() > blank + 4 && line[blank + 4] != ' ')) {
        return 0;
    }
    const int status = code.toInt();
    return status >= 100 && status <= 599 ? status : 0;
}

// A Content-Length value; nothing when it is no plain number.
std::optional<qint64> LengthOf(QByteArrayView value) {
    const QByteArrayView digits = value.trimmed();
    if (digits.isEmpty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return digits.toLongLong();
}

}  // namespace

bool HttpAnswerReader::Feed(QByteArrayView bytes) {
    if (done_) {
        return false;
    }
    const qsizetype capacity =
        (headEnd_ < 0 ? kHttpHeadLimit : headEnd_) + kHttpBodyLimit - received_.size();
    received_.append(bytes.first(std::min(bytes.size(), std::max<qsizetype>(capacity, 0))));
    if (headEnd_ < 0) {
        FindHead();
    }
    if (headEnd_ >= 0 && !done_) {
        CheckBodyComplete();
    }
    return !done_;
}

// The head ends at its first empty line (CR LF or a bare LF).
void HttpAnswerReader::FindHead() {
    if (!QByteArrayView("HTTP/").startsWith(
            QByteArrayView(received_).first(std::min<qsizetype>(received_.size(), 5)))) {
        done_ = true;  // no web server: nothing it sends counts
        return;
    }
    const qsizetype limit = std::min(received_.size(), kHttpHeadLimit);
    for (qsizetype at = received_.indexOf('\n', headScanned_); at >= 0 && at < limit;
         at = received_.indexOf('\n', at + 1)) {
        const qsizetype next = at + 1;
        qsizetype end = -1;
        if (next < received_.size() && received_[next] == '\n') {
            end = next + 1;
        } else if (next + 1 < received_.size() && received_[next] == '\r' &&
                   received_[next + 1] == '\n') {
            end = next + 2;
        } else if (next + 1 >= received_.size()) {
            break;  // the line after it has not arrived yet
        }
        if (end >= 0) {
            headEnd_ = end;
            break;
        }
        headScanned_ = next;
    }
    if (headEnd_ < 0) {
        done_ = received_.size() >= kHttpHeadLimit;
        return;
    }
    received_.truncate(headEnd_ + kHttpBodyLimit);
    const QList<QByteArray> lines = received_.first(headEnd_).split('\n');
    head_.status = StatusOf(QByteArrayView(lines.front()).trimmed());
    if (head_.status == 0) {
        done_ = true;  // no web server: nothing it sends counts
        return;
    }
    bool serverSeen = false;
    for (const QByteArray& line : lines.sliced(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArrayView name = QByteArrayView(line).first(colon).trimmed();
        const QByteArrayView value = QByteArrayView(line).sliced(colon + 1).trimmed();
        if (name.compare("server", Qt::CaseInsensitive) == 0 && !serverSeen) {
            head_.server = value.toByteArray();
            serverSeen = true;
        } else if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            const std::optional<qint64> length = LengthOf(value);
            // Two different lengths, or one unreadable: the body's end is unknown.
            head_.contentLength =
                length && (head_.contentLength == kNoLength || head_.contentLength == *length)
                    ? *length
                    : kUnknownLength;
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            head_.chunked = head_.chunked || IndexOfNoCase(value, "chunked", 0) >= 0;
        }
    }
    if (IsRedirect(head_.status) || HasNoBody(head_.status)) {
        done_ = true;
    }
}

QByteArrayView HttpAnswerReader::Body() const {
    return QByteArrayView(received_).sliced(headEnd_);
}

void HttpAnswerReader::CheckBodyComplete() {
    const QByteArrayView body = Body();
    // A whole title is looked for only when a new end tag may have come.
    const bool titleEnded =
        IndexOfNoCase(body, "</title", titleScanned_) >= 0 && TitleSpan(body).has_value();
    titleScanned_ = std::max<qsizetype>(body.size() - 8, 0);
    const bool lengthReached =
        !head_.chunked && head_.contentLength >= 0 && body.size() >= head_.contentLength;
    const bool lastChunk =
        head_.chunked && (body.startsWith("0\r\n\r\n") || body.endsWith("\r\n0\r\n\r\n"));
    done_ = titleEnded || lengthReached || lastChunk || body.size() >= kHttpBodyLimit;
}

HttpAnswer HttpAnswerReader::Answer() const {
    HttpAnswer answer;
    if (headEnd_ < 0 || head_.status == 0) {
        return answer;
    }
    answer.status = head_.status;
    answer.server = CleanBannerText(DecodeWebText(head_.server));
    if (!IsRedirect(head_.status)) {
        const QByteArrayView body = Body();
        answer.title = head_.chunked ? PageTitle(JoinChunks(body)) : PageTitle(body);
    }
    return answer;
}

QString PageTitle(QByteArrayView page) {
    const auto span = TitleSpan(page);
    if (!span) {
        return {};
    }
    const QString text = DecodeWebText(page.sliced(span->first, span->second - span->first));
    return CleanBannerText(DecodeHtmlEntities(text));
}

QByteArray JoinChunks(QByteArrayView body) {
    QByteArray data;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype lineEnd = body.indexOf('\n', at);
        if (lineEnd < 0) {
            break;
        }
        QByteArrayView sizeText = body.sliced(at, lineEnd - at);
        if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0) {
            sizeText = sizeText.first(extension);
        }
        sizeText = sizeText.trimmed();
        if (sizeText.isEmpty() || sizeText.size() > 8 ||
            !std::all_of(sizeText.begin(), sizeText.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            break;
        }
        const qsizetype size = sizeText.toLongLong(nullptr, 16);
        const qsizetype start = lineEnd + 1;
        if (size == 0) {
            break;
        }
        data.append(body.sliced(start, std::min(size, body.size() - start)));
        at = start + size;
        if (at < body.size() && body[at] == '\r') {
            ++at;
        }
        if (at < body.size() && body[at] == '\n') {
            ++at;
        }
    }
    return data;
}

QString DecodeWebText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

}  // namespace vantor::hostinfo
