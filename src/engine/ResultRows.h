#pragma once

// The row operations through which every part of a scan reaches the result
// list. All of them run on the main thread; workers reach them through
// vantor::platform::RunOnMainThread.

#include <QString>

#include "engine/DeviceEvidence.h"

namespace vantor::engine {

// Reply marks of a row.
inline constexpr int kMarkNoReply = 0;
inline constexpr int kMarkReplied = 1;
// No echo reply, but the kernel's neighbour table saw the host answer ARP
// after the echo went out.
inline constexpr int kMarkArpOnly = 2;

// Cell columns 1..9 (column 0 is the address itself).
enum Column : int {
    kColumnAddress = 0,
    kColumnWorkGroup = 1,
    kColumnHostName = 2,
    kColumnUser = 3,
    kColumnMac = 4,
    kColumnPort = 5,
    kColumnVendor = 6,
    // The user's own name for the device, from the scan history's devices:
    // no part of a scan writes it.
    kColumnLabel = 7,
    // What kind of device the host is and its model, derived by the list
    // from the row's evidence and cells while device kinds are identified.
    kColumnKind = 8,
    kColumnModel = 9,
};
inline constexpr int kColumnCount = 10;
// The classic columns, the only ones the fixed-width text export writes.
inline constexpr int kExportColumnCount = 6;

class ResultRows {
public:
    virtual ~ResultRows() = default;

    // Appends a row with that address and mark and five empty cells; returns its index.
    virtual int AddResultRow(const QString& address, int mark) = 0;
    // The first row, in list order, whose address equals the text exactly; -1 if none.
    virtual int FindResultRow(const QString& address) const = 0;
    virtual int RowCount() const = 0;
    virtual QString RowAddress(int row) const = 0;
    virtual int RowMark(int row) const = 0;
    virtual void SetRowMark(int row, int mark) = 0;
    // column is 1..9.
    virtual QString GetCell(int row, int column) const = 0;
    virtual void SetCell(int row, int column, const QString& text) = 0;
    // What the host announces about itself, merged into what the row already
    // has: lists are joined without repeats, an empty field keeps the earlier
    // one. The host-information pass and the reading of open ports each
    // deliver their own part on the main thread. Lists that keep no evidence
    // ignore it.
    virtual void SetRowEvidence(int row, const DeviceEvidence& evidence) {
        (void)row;
        (void)evidence;
    }
    // All the evidence the row has been given; empty for lists that keep none.
    virtual DeviceEvidence RowEvidence(int row) const {
        (void)row;
        return {};
    }
};

}  // namespace vantor::engine
