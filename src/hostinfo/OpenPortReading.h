#pragma once

// The reading of open ports after the port scan: every row that answered and
// whose Port cell lists 22, 80, 443 or 8080 has those ports read (see
// PortBanners), a few hosts at a time, and what they said is handed to the
// row as its evidence. The whole reading ends by kReadingBound: hosts still
// being read then give what they said so far, as at their own bound, and
// hosts not yet reached are not read (their rows keep what they had).
// Everything runs on the main thread's event loop, so nothing waits for a
// host; Stop closes every connection at once.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/ResultRows.h"

namespace vantor::hostinfo {

class PortBanners;

// Hosts whose ports are read at once.
inline constexpr int kHostsReadAtOnce = 16;
// The most the whole reading takes. Hosts that answer at once are read by
// the hundred within it; hosts that drip their answers take their own 2 s
// bound each, and a /24 of them would take (hosts / 16) x 2 s, half a
// minute. The bound is as long as the host-information pass waits for its
// slowest answer (a reverse lookup), so neither part of identifying the
// hosts keeps the user longer than the other.
inline constexpr std::chrono::milliseconds kReadingBound{5000};

struct PortReadingTarget {
    QString address;
    QList<quint16> ports;
};

// The rows to read, in row order: replied, with a readable open port.
QList<PortReadingTarget> PortReadingTargets(const engine::ResultRows& rows);

class OpenPortReading : public QObject {
public:
    // Rows must outlive the reading.
    explicit OpenPortReading(engine::ResultRows& rows, QObject* parent = nullptr);
    ~OpenPortReading() override;

    // Starts reading the rows' hosts and returns how many there are. With
    // none, nothing is contacted and neither callback runs. Otherwise
    // hostRead runs after each host with the count read so far, and done
    // once after the last, from the event loop, unless stopped first.
    int Start(std::function<void(int read, int total)> hostRead, std::function<void()> done);
    // Closes every connection now; no callback runs afterwards.
    void Stop();

private:
    void StartNext();
    // The phase's bound has passed: no host more, the ones being read end.
    void BoundReached();
    void HostDone(std::uint64_t id, const QString& address, const engine::DeviceEvidence& evidence);

    engine::ResultRows& rows_;
    std::deque<PortReadingTarget> waiting_;
    std::map<std::uint64_t, std::unique_ptr<PortBanners>> reading_;
    std::uint64_t nextId_ = 0;
    // Hosts done, kept until the event loop is past their last signal.
    std::vector<std::unique_ptr<PortBanners>> ended_;
    std::function<void(int, int)> hostRead_;
    std::function<void()> done_;
    QTimer bound_;
    int total_ = 0;
    int read_ = 0;
    bool stopped_ = false;
};

}  // namespace vantor::hostinfo
