#pragma once

// The messages the host-information layer shows to the user. This layer is
// free of widgets, so it hands each message to a sink: the main window sets
// one that shows a message box, tests set one that records.

#include <QString>
#include <functional>

namespace vantor::hostinfo {

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

struct MessageRequest {
    QString caption;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
};

// Shows the message and returns the user's choice.
using MessageSink = std::function<MessageAnswer(const MessageRequest&)>;

// The caption of the socket set-up messages.
inline const QString kApplicationTitle = QStringLiteral("Kelvane IP Scanner");

inline const QString kSocketCreateFailedText = QStringLiteral("  Socket Create Failed!");
inline const QString kBindFailText = QStringLiteral("bind fail");

inline const QString kSocketErrorCaption = QStringLiteral("SOCKET ERROR");
// "Socket error: the network cable may be unplugged or the network settings
// wrong. Abort the scan?"
inline const QString kSocketErrorQuestion =
    QStringLiteral("SOCKET错误，可能是你网线没接好或网络设置有问题，是否中断扫描？");

// The sink used by objects created without one of their own. Without any, a
// message goes to the log and a question is answered Cancel (go on).
void SetDefaultMessageSink(MessageSink sink);
MessageAnswer ShowMessage(const MessageSink& sink, const MessageRequest& request);

}  // namespace vantor::hostinfo
