#pragma once

// What the open ports of one host say about it: every port of 22, 80, 443
// and 8080 that the port scan found open is asked at once, and the host is
// done when all have answered, or when kHostBound has passed since the start,
// whichever comes first. A slow or endless answer costs no more than that.
// Main thread.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine/DeviceEvidence.h"

namespace vantor::hostinfo {

class PortAnswer;

inline constexpr std::chrono::milliseconds kHostBound{2000};

// The ports of a Port cell ("21,80,443") whose answers are read, in the order
// 22, 80, 443, 8080. A port text counts by its low 16 bits, as the port scan
// probed it.
QList<quint16> ReadablePorts(const QString& portCell);

class PortBanners {
public:
    // done runs once, with what the ports said, unless the host is closed first.
    using Done = std::function<void(const engine::DeviceEvidence&)>;

    PortBanners(const QHostAddress& address, const QList<quint16>& ports, Done done);
    ~PortBanners();
    PortBanners(const PortBanners&) = delete;
    PortBanners& operator=(const PortBanners&) = delete;

    void Start();
    // Ends every connection now and runs done with what the ports said so
    // far, as when the host's bound passes (unless it ran or was closed).
    void Finish();
    // Ends every connection now; done does not run.
    void Close();

private:
    void PortEnded();

    std::vector<std::unique_ptr<PortAnswer>> answers_;
    Done done_;
    QTimer bound_;
    bool finished_ = false;
};

}  // namespace vantor::hostinfo
