#include "PortBanners.h"

#include <algorithm>
#include <utility>

#include "hostinfo/PortAnswer.h"

namespace vantor::hostinfo {

QList<quint16> ReadablePorts(const QString& portCell) {
    QList<quint16> found;
    for (const QString& text : portCell.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = text.trimmed().toUInt(&ok);
        if (ok) {
            found.append(static_cast<quint16>(value & 0xFFFFu));
        }
    }
    QList<quint16> readable;
    for (const quint16 port : {kSshPort, kHttpPort, kHttpsPort, kHttpAlternatePort}) {
        if (found.contains(port)) {
            readable.append(port);
        }
    }
    return readable;
}

PortBanners::PortBanners(const QHostAddress& address, const QList<quint16>& ports, Done done)
    : done_(std::move(done)) {
    for (const quint16 port : ports) {
        answers_.push_back(std::make_unique<PortAnswer>(address, port, [this] { PortEnded(); }));
    }
    bound_.setSingleShot(true);
    bound_.callOnTimeout([this] { Finish(); });
}

PortBanners::~PortBanners() {
    Close();
}

void PortBanners::Start() {
    bound_.start(kHostBound);
    for (const auto& answer : answers_) {
        answer->Start();
    }
    PortEnded();  // a host without ports is done at once
}

void PortBanners::Close() {
    finished_ = true;
    bound_.stop();
    for (const auto& answer : answers_) {
        answer->Close();
    }
}

void PortBanners::PortEnded() {
    if (std::all_of(answers_.begin(), answers_.end(),
                    [](const auto& answer) { return answer->HasEnded(); })) {
        Finish();
    }
}

void PortBanners::Finish() {
    if (finished_) {
        return;
    }
    Close();
    engine::DeviceEvidence evidence;
    for (const auto& answer : answers_) {
        answer->AddTo(evidence);
    }
    if (done_) {
        done_(evidence);
    }
}

}  // namespace vantor::hostinfo
