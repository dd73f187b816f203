#pragma once

// A finished scan as the history keeps it, and what changed between two scans.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace vantor::history {

// How a host answered: "echo" for an echo reply, "none" when it did not answer.
inline const QString kAnswerEcho = QStringLiteral("echo");
inline const QString kAnswerNone = QStringLiteral("none");
// No echo reply, but the host answered ARP after the echo went out.
inline const QString kAnswerArp = QStringLiteral("arp");

struct SavedHost {
    std::uint32_t address = 0;
    bool answered = false;
    QString answer;  // kAnswerEcho, kAnswerNone, or a later kind (e.g. "arp")
    QString workgroup;
    QString hostName;
    QString user;
    QString mac;    // the NetBIOS MAC cell as shown
    QString ports;  // the open-ports cell as shown
    QString hwAddress;
    QString vendor;
};

struct ScanRecord {
    qint64 id = 0;  // 0 until saved
    QDateTime startedAt;
    QDateTime endedAt;
    bool partial = false;  // stopped before its end
    QString targets;       // as the user gave them, for reading
    QString targetKey;     // the same for every scan of the same set of addresses
    QString settings;      // JSON object: the options that shape results
    QString source;        // "window" or "command line"
    QString site;          // where it was made; empty: the saving history's site
    QString uid;           // the same in every history it reaches; empty: made when saved
    bool unsent = false;   // kept here while the shared history could not be reached
    std::vector<SavedHost> hosts;
};

// A saved scan without its hosts, as listed.
struct ScanSummary {
    qint64 id = 0;
    QDateTime startedAt;
    QDateTime endedAt;
    bool partial = false;
    QString targets;
    QString targetKey;
    QString source;
    QString site;
    QString uid;
    bool unsent = false;
    int hostCount = 0;
    int aliveCount = 0;
    int newCount = -1;  // -1: there was nothing to compare with
    int goneCount = -1;
};

struct ChangedHost {
    SavedHost before;
    SavedHost now;
    bool hostNameChanged = false;
    bool hardwareChanged = false;
};

// A device that answered at one address in the baseline and answers at
// another now.
struct MovedHost {
    QString hwAddress;  // the device's key
    SavedHost before;
    SavedHost now;
};

// Against a baseline: hosts that answer now but did not then (added: never
// seen in any saved scan; back: seen before, not in the baseline), hosts that
// answered then and not now, devices that moved to another address, and
// answering hosts whose name or hardware address changed.
struct ScanChanges {
    bool hasBaseline = false;
    QDateTime since;  // the baseline's start
    qint64 baselineId = 0;
    std::vector<SavedHost> added;
    std::vector<SavedHost> back;
    std::vector<SavedHost> gone;
    std::vector<MovedHost> moved;
    std::vector<ChangedHost> changed;
};

}  // namespace vantor::history
