#pragma once

// A program's window as a screen reader reads it: the accessibility (AT-SPI)
// bus brought up on a session bus, and the names and descriptions of every
// object of the program's accessible tree, read over that bus.

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

namespace vantor::test {

struct AccessibleNode {
    QString name;
    QString description;
    QString service;  // where the object lives on the accessibility bus
    QString path;
};

// Starts the desktop's accessibility bus through the session bus's launcher
// and reports a screen reader present, as a screen reader does on start;
// programs started afterwards on this session bus publish their windows.
// Returns the accessibility bus's address, empty on failure.
QString StartAccessibilityBus(const QDBusConnection& session);

// Every object (depth first, at most limit) that the process pid publishes
// on the accessibility bus; empty while it publishes nothing.
std::vector<AccessibleNode> AccessibleNodesOf(const QDBusConnection& accessibility, qint64 pid,
                                              int limit = 4000);

// Where the object is on the screen, as a screen reader's pointer finds it;
// an empty rectangle when it does not say.
QRect ScreenExtents(const QDBusConnection& accessibility, const AccessibleNode& node);

// A table as a screen reader reads it, cell by cell: the column headers and
// every row's cells, each cell named by its text.
struct AccessibleTable {
    QStringList headers;
    std::vector<std::vector<AccessibleNode>> rows;

    // The column whose header is this text, -1 when none is.
    [[nodiscard]] int Column(const QString& header) const;
    // The row whose cell in column holds exactly text; nullptr when none does.
    [[nodiscard]] const std::vector<AccessibleNode>* RowWith(int column, const QString& text) const;
};

// The first of these objects that is a table, read whole (at most limit
// cells); empty when none is.
AccessibleTable FirstTable(const QDBusConnection& accessibility,
                           const std::vector<AccessibleNode>& nodes, int limit = 4000);

// The first node whose name starts with prefix; nullptr when none does.
const AccessibleNode* FindNode(const std::vector<AccessibleNode>& nodes, const QString& prefix);

}  // namespace vantor::test
