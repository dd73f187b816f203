#pragma once

// TNbt: the one NetBIOS node-status query object of a run. It owns the UDP
// socket on which requests go out and answers come back (read on the main
// thread as they arrive, matched to rows by their sender), the pool of
// reverse lookups, and the start and stop of the host-information pass.
//
// An answer counts only when it comes from port 137 of an address the
// running pass has asked; it ends that host's wait and no other. Once the
// pass has filled the empty cells its results are final: answers and names
// that come later are dropped, so what is exported matches what was shown.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/ResultRows.h"
#include "engine/ScanDisplay.h"
#include "hostinfo/HostInfoMessages.h"
#include "hostinfo/SameSubnet.h"
#include "hostinfo/SendDataThread.h"
#include "hostinfo/Tlookup_name.h"
#include "net/Sockets.h"

namespace vantor::hostinfo {

inline constexpr int kDefaultWaitTime = 100;  // milliseconds per queried host
inline constexpr int kAnswerBufferSize = 500;
inline constexpr int kAnswersPerWakeUp = 256;
// After the last request, how much longer late answers are still taken.
inline constexpr std::chrono::milliseconds kDefaultAnswerGrace{200};
// How long the pass waits for a reverse lookup from its start.
inline constexpr std::chrono::milliseconds kDefaultLookupBound{5000};
// Node-status queries outstanding at once. Each host still gets its own
// WaitTime for its own answer; asking many at once only saves the time. The
// silent hosts of a subnet cost one WaitTime per window's worth of them, so a
// /22 takes two rounds. A query holds nothing in the kernel once it has left
// (a send queue full while ARP is pending is retried), and answers come no
// faster than requests go out: the window only bounds the bookkeeping.
inline constexpr int kDefaultQueryWindow = 512;

enum class SendResult { Sent, Busy, Failed };

class TSendDataThread;
class PassTracker;
class Announcements;
class QueryPort;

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

    // How long after its last request a pass still takes late answers, and
    // how long it waits for each reverse lookup.
    void SetEndBounds(std::chrono::milliseconds answerGrace, std::chrono::milliseconds lookupBound);

    // Node-status queries a pass keeps outstanding at once (1: one host
    // after another). Takes effect at the next pass.
    void SetQueryWindow(int queries) { queryWindow_ = std::max(1, queries); }

    // Identify hosts beyond NetBIOS (hardware address from the kernel's
    // neighbour table, vendor, names of local hosts). Takes effect at the
    // next pass.
    void SetExtended(bool on) { extended_ = on; }
    [[nodiscard]] bool Extended() const { return extended_; }
    // Within an extended pass, also ask each local host what it announces
    // (DNS-SD services, UPnP device). Takes effect at the next pass.
    void SetIdentifyKinds(bool on) { identifyKinds_ = on; }
    [[nodiscard]] bool IdentifyKinds() const { return identifyKinds_; }
    // Main thread. What the hosts of the running (or last) pass announced.
    [[nodiscard]] const Announcements& Announced() const { return *announcements_; }
    // Where a pass reads the neighbour table; the kernel's by default.
    void SetNeighbourSource(std::function<NeighbourSnapshot()> source) {
        neighbourSource_ = std::move(source);
    }
    // The registry vendors come from; the system's by default. Not owned.
    void SetVendors(const VendorRegistry* vendors) { vendors_ = vendors; }
    [[nodiscard]] const VendorRegistry* Vendors() const { return vendors_; }

    // Main thread. Names the local hosts of the running (or last) pass gave
    // for themselves over mDNS, by dotted address.
    [[nodiscard]] const QHash<QString, QString>& MdnsNames() const { return mdnsNames_; }
    // Hosts of the pass whose NetBIOS answer gave an all-zero MAC, held back
    // until the neighbour table has had its say.
    [[nodiscard]] const QSet<QString>& ZeroMacHosts() const { return zeroMacHosts_; }
    // The local port mDNS questions go out from, 0 when it could not be opened.
    [[nodiscard]] std::uint16_t MdnsPort() const;

    // Main thread. Sends one request to UDP port 137 of `address`. A failed
    // send asks the user whether to stop the pass; within a pass, only the
    // first failed send asks.
    void SendQuery(std::span<const std::uint8_t> packet, const QString& address);

    // Main thread. Starts one host-information pass over the rows of ListView.
    // A pass that is still ending from an earlier stop is ended first and
    // leaves the rows alone.
    void StartHostInfo();

    // Main thread. Sets the stop flag of the running pass, if any: it ends
    // before its next row and still fills the empty cells.
    void StopHostInfo();

    // Main thread. A new scan begins: the pass that may still be ending
    // touches no row and reports nothing from now on. Does not wait for it.
    void AbandonHostInfo();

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
    // Busy when the send queue was only full and retryWhenFull lets the
    // caller try again.
    SendResult Send(std::span<const std::uint8_t> packet, std::uint32_t address,
                    bool retryWhenFull) const;
    // The "SOCKET ERROR" question; OK stops the running pass.
    void AskWhetherToStop();
    void ReadAnswer();
    void OpenMdnsSocket();
    void AskMdns(std::uint32_t address);
    void TakeMdnsAnswer(std::span<const std::uint8_t> datagram, std::uint32_t from,
                        std::uint16_t port);
    // False when nothing more is waiting on the socket.
    bool ReadOneAnswer();
    // Main thread, for the running pass: sends one query and records it.
    SendResult QueryForPass(const std::shared_ptr<PassTracker>& pass, const QString& address,
                            bool retryWhenFull);
    void StartLookup(const std::shared_ptr<PassTracker>& pass, const QString& address,
                     LookupKind kind);
    void WriteLookedUpName(const std::shared_ptr<PassTracker>& pass, std::uint64_t ticket,
                           const QString& address, const QString& name, LookupKind kind);
    // Main thread: the pass's results are final; nothing more is taken.
    void ClosePass(const std::shared_ptr<PassTracker>& pass);
    [[nodiscard]] MessageAnswer Tell(const QString& caption, const QString& text,
                                     MessageButtons buttons);
    void AwaitAndDeleteWorker();

    MessageSink messages_;
    net::Socket socket_;
    QPointer<QSocketNotifier> notifier_;
    // Unicast mDNS questions and their answers, for passes beyond NetBIOS.
    QueryPort* mdnsPort_ = nullptr;  // a child
    bool passExtended_ = false;
    bool passIdentifies_ = false;
    Announcements* announcements_;  // a child
    // The running pass has asked its one "SOCKET ERROR" question.
    bool socketErrorAsked_ = false;
    std::uint16_t nextMdnsId_ = 0;
    QHash<std::uint32_t, std::uint16_t> mdnsAsked_;  // address -> query ID
    QHash<QString, QString> mdnsNames_;
    QSet<QString> zeroMacHosts_;
    std::atomic<int> waitTime_{kDefaultWaitTime};
    std::chrono::milliseconds answerGrace_ = kDefaultAnswerGrace;
    std::chrono::milliseconds lookupBound_ = kDefaultLookupBound;
    int queryWindow_ = kDefaultQueryWindow;
    bool extended_ = false;
    bool identifyKinds_ = false;
    std::function<NeighbourSnapshot()> neighbourSource_;
    const VendorRegistry* vendors_ = nullptr;
    engine::ResultRows* listView_ = nullptr;
    engine::ScanDisplay* display_ = nullptr;
    std::function<void()> onFinished_;
    QString localIP_;
    MaskSource maskSource_;
    bool closing_ = false;
    // The latest pass's worker, kept (and joined) until the next pass or
    // until this object goes, so Stop never reaches a worker that is gone.
    std::unique_ptr<TSendDataThread> worker_;
    // The pass whose answers and names are still taken; null between passes.
    std::shared_ptr<PassTracker> livePass_;
    std::unique_ptr<LookupPool> lookups_;
};

}  // namespace vantor::hostinfo
