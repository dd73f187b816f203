#include "HostInfoMessages.h"

#include <QtGlobal>
#include <mutex>

namespace vantor::hostinfo {
namespace {

std::mutex g_defaultSinkMutex;
MessageSink g_defaultSink;

}  // namespace

void SetDefaultMessageSink(MessageSink sink) {
    std::lock_guard lock(g_defaultSinkMutex);
    g_defaultSink = std::move(sink);
}

MessageAnswer ShowMessage(const MessageSink& sink, const MessageRequest& request) {
    if (sink) {
        return sink(request);
    }
    MessageSink fallback;
    {
        std::lock_guard lock(g_defaultSinkMutex);
        fallback = g_defaultSink;
    }
    if (fallback) {
        return fallback(request);
    }
    qWarning("%s: %s", qUtf8Printable(request.caption), qUtf8Printable(request.text));
    return MessageAnswer::Cancel;
}

}  // namespace vantor::hostinfo
