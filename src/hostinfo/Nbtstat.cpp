#include "Nbtstat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QPointer>
#include <algorithm>
#include <array>
#include <cerrno>

#include "engine/IpAddress.h"
#include "hostinfo/Announcements.h"
#include "hostinfo/Mdns.h"
#include "hostinfo/NodeStatus.h"
#include "hostinfo/PassTracker.h"
#include "hostinfo/QueryPort.h"
#include "hostinfo/SendDataThread.h"
#include "hostinfo/VendorRegistry.h"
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
      announcements_(new Announcements(this)),
      maskSource_(SystemMaskSource()),
      lookups_(std::make_unique<LookupPool>()) {
    neighbourSource_ = [] { return net::ReadNeighbourTable(); };
    vendors_ = &SystemVendorRegistry();
    OpenSocket();
    OpenMdnsSocket();
}

// Without its socket the pass simply asks no host over mDNS.
void TNbt::OpenMdnsSocket() {
    mdnsPort_ = new QueryPort(
        kMdnsAnswerBufferSize,
        [this](std::span<const std::uint8_t> datagram, std::uint32_t from, std::uint16_t port) {
            TakeMdnsAnswer(datagram, from, port);
        },
        this);
}

void TNbt::AskMdns(std::uint32_t address) {
    if (mdnsAsked_.contains(address)) {
        return;
    }
    const std::uint16_t id = ++nextMdnsId_;
    // A lost question costs only the name; it is not worth a message.
    if (mdnsPort_->SendTo(address, kMdnsPort, MdnsReverseQuery(address, id))) {
        mdnsAsked_.insert(address, id);
    }
}

// Only port 5353 of a host this pass asked, with the ID it was asked with,
// and only its first valid answer; anything else is dropped.
void TNbt::TakeMdnsAnswer(std::span<const std::uint8_t> datagram, std::uint32_t from,
                          std::uint16_t port) {
    if (closing_ || !livePass_ || port != htons(kMdnsPort) || !mdnsAsked_.contains(from)) {
        return;
    }
    const QString address = FormatSenderAddress(from);
    if (mdnsNames_.contains(address)) {
        return;
    }
    if (const auto name = ParseMdnsReverseAnswer(datagram, from, mdnsAsked_.value(from))) {
        mdnsNames_.insert(address, *name);
    }
}

std::uint16_t TNbt::MdnsPort() const {
    return mdnsPort_->LocalPort();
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
    livePass_.reset();
    announcements_->End();
    if (worker_) {
        worker_->RequestStop();
        worker_->Pass()->Abandon();
        AwaitAndDeleteWorker();
    }
    lookups_.reset();
    // Before the socket members close their descriptors.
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

void TNbt::SetEndBounds(std::chrono::milliseconds answerGrace,
                        std::chrono::milliseconds lookupBound) {
    answerGrace_ = answerGrace;
    lookupBound_ = lookupBound;
}

SendResult TNbt::Send(std::span<const std::uint8_t> packet, std::uint32_t address,
                      bool retryWhenFull) const {
    const sockaddr_in peer = NetBiosPeer(address);
    const ssize_t sent = ::sendto(socket_.Fd(), packet.data(), packet.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (sent >= 0) {
        return SendResult::Sent;
    }
    // A full send queue (neighbour resolution still pending for many
    // requests) clears by itself; the request is sent again shortly.
    if (retryWhenFull && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
        return SendResult::Busy;
    }
    return SendResult::Failed;
}

void TNbt::AskWhetherToStop() {
    if (Tell(kSocketErrorCaption, kSocketErrorQuestion, MessageButtons::OkCancel) ==
        MessageAnswer::Ok) {
        StopHostInfo();
    }
}

void TNbt::SendQuery(std::span<const std::uint8_t> packet, const QString& address) {
    if (Send(packet, net::InetAddr(address.toStdString()), false) == SendResult::Failed) {
        AskWhetherToStop();
    }
}

// Recorded in the same main-thread step as the send, so no answer can be
// read before its query is known.
SendResult TNbt::QueryForPass(const std::shared_ptr<PassTracker>& pass, const QString& address,
                              bool retryWhenFull) {
    const std::uint32_t target = net::InetAddr(address.toStdString());
    const SendResult result = Send(NodeStatusRequest, target, retryWhenFull);
    // A socket that fails once fails for the hosts after it too (cable out,
    // no route): one question per pass, not one per host. Marked before
    // asking, since the question's own event loop runs the next sends.
    if (result == SendResult::Failed && !socketErrorAsked_) {
        socketErrorAsked_ = true;
        AskWhetherToStop();
    }
    if (passExtended_) {
        AskMdns(target);
    }
    if (passIdentifies_) {
        announcements_->Ask(target);
    }
    if (result == SendResult::Sent) {
        pass->QuerySent(target, PassTracker::Clock::now() +
                                    std::chrono::milliseconds(std::max(0, waitTime_.load())));
    }
    return result;
}

// Reads what has arrived, a bounded batch at a time: a host that floods the
// socket must not let the queue fill up and push out the answers behind it.
void TNbt::ReadAnswer() {
    for (int datagram = 0; datagram < kAnswersPerWakeUp && ReadOneAnswer(); ++datagram) {
    }
}

// Only port 137 of an address the running pass has asked may answer: any
// other datagram is read and dropped, and ends nobody's wait.
bool TNbt::ReadOneAnswer() {
    std::array<std::uint8_t, kAnswerBufferSize> buffer{};
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = ::recvfrom(socket_.Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    if (received == 0 || closing_ || !livePass_ || sender.sin_port != htons(kNetBiosNamePort) ||
        !livePass_->AnswerFrom(sender.sin_addr.s_addr)) {
        return true;
    }
    if (listView_ != nullptr) {
        const QString address = FormatSenderAddress(sender.sin_addr.s_addr);
        if (ParseAnswer(*listView_, std::span(buffer.data(), static_cast<std::size_t>(received)),
                        address, passExtended_)) {
            zeroMacHosts_.insert(address);
        }
    }
    return true;
}

void TNbt::StartLookup(const std::shared_ptr<PassTracker>& pass, const QString& address,
                       LookupKind kind) {
    const std::uint64_t ticket = pass->LookupStarted();
    QPointer<TNbt> self(this);
    lookups_->Start(address,
                    [self, pass, ticket, kind](const QString& looked, const QString& name) {
                        if (!self.isNull()) {
                            self->WriteLookedUpName(pass, ticket, looked, name, kind);
                        } else {
                            pass->LookupEnded(ticket);
                        }
                    });
}

// The name and the end of the lookup are one step on the main thread, so the
// pass never finishes between the two.
void TNbt::WriteLookedUpName(const std::shared_ptr<PassTracker>& pass, std::uint64_t ticket,
                             const QString& address, const QString& name, LookupKind kind) {
    if (!closing_ && pass == livePass_ && listView_ != nullptr) {
        const int row = listView_->FindResultRow(address);
        // A local host's NetBIOS name comes first, and "no name" is no answer.
        const bool take = kind == LookupKind::FarHost ||
                          (name != engine::kNoNameText &&
                           listView_->GetCell(row, engine::kColumnHostName).isEmpty());
        if (row >= 0 && take) {
            listView_->SetCell(row, engine::kColumnHostName, name);
        }
    }
    pass->LookupEnded(ticket);
}

void TNbt::ClosePass(const std::shared_ptr<PassTracker>& pass) {
    if (pass == livePass_) {
        livePass_.reset();
        announcements_->End();
    }
}

void TNbt::StartHostInfo() {
    if (worker_) {
        // The last pass has ended, or it was stopped and may still be in its
        // last wait; then it must not finish into the rows of this scan, so
        // it is set aside and awaited.
        AbandonHostInfo();
        AwaitAndDeleteWorker();
    }
    PassSettings settings{localIP_,     waitTime_.load(), maskSource_,
                          answerGrace_, lookupBound_,     queryWindow_,
                          extended_,    neighbourSource_, vendors_};
    passExtended_ = extended_;
    passIdentifies_ = extended_ && identifyKinds_;
    socketErrorAsked_ = false;
    mdnsAsked_.clear();
    mdnsNames_.clear();
    zeroMacHosts_.clear();
    livePass_ = std::make_shared<PassTracker>();
    announcements_->Begin(livePass_, std::chrono::milliseconds(std::max(0, waitTime_.load())),
                          lookupBound_);
    worker_ = std::make_unique<TSendDataThread>(*this, std::move(settings), livePass_);
    worker_->Start();
}

void TNbt::StopHostInfo() {
    if (worker_) {
        worker_->RequestStop();
    }
}

void TNbt::AbandonHostInfo() {
    livePass_.reset();
    announcements_->End();
    if (worker_) {
        worker_->Supersede();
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
    return BoundPort(socket_);
}

}  // namespace vantor::hostinfo
