#pragma once

// TNbt: the one NetBIOS node-status query object of a run. It owns the UDP
// socket on which requests go out and answers come back (read on the main
// thread as they arrive, matched to rows by their sender), the "WAIT_ACK"
// event the host-information worker waits on, the pool of reverse lookups,
// and the start and stop of the host-information pass.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/ResultRows.h"
#include "engine/ScanDisplay.h"
#include "hostinfo/HostInfoMessages.h"
#include "hostinfo/SameSubnet.h"
#include "hostinfo/Tlookup_name.h"
#include "net/Sockets.h"
#include "platform/NamedEvent.h"

namespace vantor::hostinfo {

inline constexpr char kWaitAckEventName[] = "WAIT_ACK";
inline constexpr int kDefaultWaitTime = 100;  // milliseconds per queried host
inline constexpr int kAnswerBufferSize = 500;

class TSendDataThread;

class TNbt : public QObject {
    Q_OBJECT

public:
    // Opens the socket. Set-up failures are shown through `messages` (or the
    // default sink) and the object is still made; its sends then fail.
    explicit TNbt(QObject* owner = nullptr, MessageSink messages = {});
    // Stops a running pass and waits for it, and for the reverse lookups,
    // while running their hand-offs; nothing is written after this begins.
    ~TNbt() override;

    [[nodiscard]] int WaitTime() const { return waitTime_.load(); }
    void SetWaitTime(int milliseconds) { waitTime_.store(milliseconds); }

    [[nodiscard]] engine::ResultRows* ListView() const { return listView_; }
    void SetListView(engine::ResultRows* rows) { listView_ = rows; }

    [[nodiscard]] const std::function<void()>& OnFinished() const { return onFinished_; }
    void SetOnFinished(std::function<void()> notify) { onFinished_ = std::move(notify); }

    // Where the pass advances the progress bar and reports the end of a scan.
    [[nodiscard]] engine::ScanDisplay* Display() const { return display_; }
    void SetDisplay(engine::ScanDisplay* display) { display_ = display; }

    // The local host's dotted address; the subnet test compares with it.
    [[nodiscard]] const QString& LocalIP() const { return localIP_; }
    void SetLocalIP(const QString& address) { localIP_ = address; }

    // Where the subnet mask comes from; the system's first adapter by default.
    void SetMaskSource(MaskSource source) { maskSource_ = std::move(source); }

    // Main thread. Sends one request to UDP port 137 of `address`. A failed
    // send asks the user whether to stop the pass.
    void SendQuery(std::span<const std::uint8_t> packet, const QString& address);

    // Main thread. Starts one host-information pass over the rows of ListView.
    // A pass that is still ending from an earlier stop is ended first and
    // leaves the rows alone.
    void StartHostInfo();

    // Main thread. Sets the stop flag of the running pass, if any: it ends
    // before its next row and still fills the empty cells.
    void StopHostInfo();

    // Main thread. True while a pass's worker runs.
    [[nodiscard]] bool IsHostInfoRunning() const;

    // Main thread: waits until the pass and every lookup have ended, running
    // their hand-offs. True when all ended in time.
    bool WaitForHostInfo(std::chrono::milliseconds timeout);

    // The local port of the socket, 0 when it could not be opened.
    [[nodiscard]] std::uint16_t LocalPort() const;

private:
    friend class TSendDataThread;

    void OpenSocket();
    void ReadAnswer();
    void WriteLookedUpName(const QString& address, const QString& name);
    [[nodiscard]] MessageAnswer Tell(const QString& caption, const QString& text,
                                     MessageButtons buttons);
    void AwaitAndDeleteWorker();

    MessageSink messages_;
    net::Socket socket_;
    QPointer<QSocketNotifier> notifier_;
    std::shared_ptr<platform::NamedEvent> waitAck_;
    std::atomic<int> waitTime_{kDefaultWaitTime};
    engine::ResultRows* listView_ = nullptr;
    engine::ScanDisplay* display_ = nullptr;
    std::function<void()> onFinished_;
    QString localIP_;
    MaskSource maskSource_;
    bool closing_ = false;
    // The latest pass's worker, kept (and joined) until the next pass or
    // until this object goes, so Stop never reaches a worker that is gone.
    std::unique_ptr<TSendDataThread> worker_;
    std::unique_ptr<LookupPool> lookups_;
};

}  // namespace vantor::hostinfo
