#include "Nbtstat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QPointer>
#include <algorithm>
#include <array>
#include <cerrno>

#include "hostinfo/NodeStatus.h"
#include "hostinfo/SendDataThread.h"
#include "platform/MainThread.h"

namespace vantor::hostinfo {
namespace {

sockaddr_in NetBiosPeer(std::uint32_t networkOrder) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kNetBiosNamePort);
    peer.sin_addr.s_addr = networkOrder;
    return peer;
}

}  // namespace

TNbt::TNbt(QObject* owner, MessageSink messages)
    : QObject(owner),
      messages_(std::move(messages)),
      waitAck_(platform::NamedEvent::Open(kWaitAckEventName)),
      maskSource_(SystemMaskSource()),
      lookups_(std::make_unique<LookupPool>()) {
    OpenSocket();
}

// The sockets library needs no start-up here, so "StartUp Error!" cannot
// occur; the other set-up steps report as the user knows them.
void TNbt::OpenSocket() {
    socket_ = net::Socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (!socket_.IsValid()) {
        (void)Tell(kApplicationTitle, QString::number(errno) + kSocketCreateFailedText,
                   MessageButtons::Ok);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(socket_.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        (void)Tell(kApplicationTitle, kBindFailText, MessageButtons::Ok);
    }
    if (socket_.IsValid()) {
        notifier_ = new QSocketNotifier(socket_.Fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TNbt::ReadAnswer);
    }
}

TNbt::~TNbt() {
    closing_ = true;
    if (worker_) {
        worker_->RequestStop();
        AwaitAndDeleteWorker();
    }
    lookups_.reset();
    // Before the socket member closes its descriptor.
    delete notifier_.data();
}

// A stopped worker ends within one WaitTime, but only if its hand-offs keep
// running, so the main thread drains them while it waits.
void TNbt::AwaitAndDeleteWorker() {
    while (!platform::WaitWhileDraining([this] { return worker_->HasEnded(); },
                                        std::chrono::seconds(1))) {
    }
    worker_.reset();
}

MessageAnswer TNbt::Tell(const QString& caption, const QString& text, MessageButtons buttons) {
    return ShowMessage(messages_, MessageRequest{caption, text, buttons});
}

void TNbt::SendQuery(std::span<const std::uint8_t> packet, const QString& address) {
    const sockaddr_in peer = NetBiosPeer(net::InetAddr(address.toStdString()));
    const ssize_t sent = ::sendto(socket_.Fd(), packet.data(), packet.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (sent >= 0) {
        return;
    }
    if (Tell(kSocketErrorCaption, kSocketErrorQuestion, MessageButtons::OkCancel) ==
        MessageAnswer::Ok) {
        StopHostInfo();
    }
}

void TNbt::ReadAnswer() {
    std::array<std::uint8_t, kAnswerBufferSize> buffer{};
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = ::recvfrom(socket_.Fd(), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received > 0 && listView_ != nullptr && !closing_) {
        ParseAnswer(*listView_, std::span(buffer.data(), static_cast<std::size_t>(received)),
                    FormatSenderAddress(sender.sin_addr.s_addr));
    }
    waitAck_->Set();
}

void TNbt::WriteLookedUpName(const QString& address, const QString& name) {
    if (closing_ || listView_ == nullptr) {
        return;
    }
    const int row = listView_->FindResultRow(address);
    if (row >= 0) {
        listView_->SetCell(row, engine::kColumnHostName, name);
    }
}

void TNbt::StartHostInfo() {
    if (worker_) {
        // The last pass has ended, or it was stopped and may still be in its
        // last wait; then it must not finish into the rows of this scan, so
        // it is set aside and awaited.
        worker_->Supersede();
        worker_->RequestStop();
        AwaitAndDeleteWorker();
    }
    QPointer<TNbt> self(this);
    PassSettings settings{localIP_, waitTime_.load(), maskSource_,
                          [self](const QString& address, const QString& name) {
                              if (!self.isNull()) {
                                  self->WriteLookedUpName(address, name);
                              }
                          }};
    worker_ = std::make_unique<TSendDataThread>(*this, std::move(settings), waitAck_, *lookups_);
    worker_->Start();
}

void TNbt::StopHostInfo() {
    if (worker_) {
        worker_->RequestStop();
    }
}

bool TNbt::IsHostInfoRunning() const {
    return worker_ && !worker_->HasEnded();
}

bool TNbt::WaitForHostInfo(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool passEnded =
        platform::WaitWhileDraining([this] { return !IsHostInfoRunning(); }, timeout);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return passEnded && lookups_->WaitForDone(std::max(left, std::chrono::milliseconds(0)));
}

std::uint16_t TNbt::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!socket_.IsValid() ||
        ::getsockname(socket_.Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

}  // namespace vantor::hostinfo
