#include "support/AccessibleTree.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <optional>
#include <utility>

namespace vantor::test {
namespace {

const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTable = QStringLiteral("org.a11y.atspi.Table");
constexpr int kCallTimeout = 5000;

using ObjectRef = std::pair<QString, QString>;  // bus name, object path

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kCallTimeout);
}

QString Property(const QDBusConnection& bus, const ObjectRef& object, const QString& name) {
    const QDBusMessage reply = Call(bus, object.first, object.second, kProperties,
                                    QStringLiteral("Get"), {kAccessible, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

// The children as AT-SPI lists them: an array of (bus name, object path).
std::vector<ObjectRef> Children(const QDBusConnection& bus, const ObjectRef& object,
                                bool* answered = nullptr) {
    const QDBusMessage reply =
        Call(bus, object.first, object.second, kAccessible, QStringLiteral("GetChildren"), {});
    std::vector<ObjectRef> children;
    const bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (answered != nullptr) {
        *answered = ok;
    }
    if (!ok) {
        return children;
    }
    const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QString service;
        QDBusObjectPath path;
        array.beginStructure();
        array >> service >> path;
        array.endStructure();
        children.emplace_back(service, path.path());
    }
    array.endArray();
    return children;
}

// The program's connection that publishes the root object.
QString PublishingConnection(const QDBusConnection& bus, qint64 pid) {
    const QDBusMessage names =
        Call(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"), {});
    if (names.arguments().isEmpty()) {
        return {};
    }
    for (const QString& name : names.arguments().constFirst().toStringList()) {
        if (!name.startsWith(u':')) {
            continue;
        }
        const QDBusMessage owner =
            Call(bus, QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("GetConnectionUnixProcessID"), {name});
        if (owner.arguments().isEmpty() || owner.arguments().constFirst().toLongLong() != pid) {
            continue;
        }
        bool answered = false;
        (void)Children(bus, {name, kRootPath}, &answered);
        if (answered) {
            return name;
        }
    }
    return {};
}

// A call's first answer; invalid when the call failed.
QVariant FirstAnswer(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst();
}

int TableCount(const QDBusConnection& bus, const AccessibleNode& table, const QString& name) {
    const QVariant answer = FirstAnswer(
        Call(bus, table.service, table.path, kProperties, QStringLiteral("Get"), {kTable, name}));
    return answer.value<QDBusVariant>().variant().toInt();
}

// The object an AT-SPI reference (bus name, object path) names.
std::optional<ObjectRef> Reference(const QVariant& answer) {
    if (!answer.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument reference = answer.value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> service >> path;
    reference.endStructure();
    return ObjectRef{service, path.path()};
}

AccessibleNode NodeOf(const QDBusConnection& bus, const ObjectRef& object) {
    return {Property(bus, object, QStringLiteral("Name")),
            Property(bus, object, QStringLiteral("Description")), object.first, object.second};
}

AccessibleTable ReadTable(const QDBusConnection& bus, const AccessibleNode& table, int limit) {
    AccessibleTable read;
    const int rows = TableCount(bus, table, QStringLiteral("NRows"));
    const int columns = TableCount(bus, table, QStringLiteral("NColumns"));
    for (int column = 0; column < columns; ++column) {
        read.headers << FirstAnswer(Call(bus, table.service, table.path, kTable,
                                         QStringLiteral("GetColumnDescription"), {column}))
                            .toString();
    }
    for (int row = 0; row < rows && (row + 1) * columns <= limit; ++row) {
        std::vector<AccessibleNode>& cells = read.rows.emplace_back();
        for (int column = 0; column < columns; ++column) {
            const auto cell =
                Reference(FirstAnswer(Call(bus, table.service, table.path, kTable,
                                           QStringLiteral("GetAccessibleAt"), {row, column})));
            cells.push_back(cell ? NodeOf(bus, *cell) : AccessibleNode{});
        }
    }
    return read;
}

}  // namespace

int AccessibleTable::Column(const QString& header) const {
    return static_cast<int>(headers.indexOf(header));
}

const std::vector<AccessibleNode>* AccessibleTable::RowWith(int column, const QString& text) const {
    for (const std::vector<AccessibleNode>& row : rows) {
        if (column >= 0 && column < static_cast<int>(row.size()) && row[column].name == text) {
            return &row;
        }
    }
    return nullptr;
}

AccessibleTable FirstTable(const QDBusConnection& accessibility,
                           const std::vector<AccessibleNode>& nodes, int limit) {
    for (const AccessibleNode& node : nodes) {
        const QVariant role = FirstAnswer(Call(accessibility, node.service, node.path, kAccessible,
                                               QStringLiteral("GetRoleName"), {}));
        if (role.toString() == QLatin1String("table")) {
            return ReadTable(accessibility, node, limit);
        }
    }
    return {};
}

QString StartAccessibilityBus(const QDBusConnection& session) {
    const QString service = QStringLiteral("org.a11y.Bus");
    const QString path = QStringLiteral("/org/a11y/bus");
    // Programs decide at start whether to publish, from this property.
    const QDBusMessage set =
        Call(session, service, path, kProperties, QStringLiteral("Set"),
             {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
              QVariant::fromValue(QDBusVariant(true))});
    if (set.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    const QDBusMessage address = Call(session, service, path, QStringLiteral("org.a11y.Bus"),
                                      QStringLiteral("GetAddress"), {});
    return address.arguments().isEmpty() ? QString() : address.arguments().constFirst().toString();
}

std::vector<AccessibleNode> AccessibleNodesOf(const QDBusConnection& accessibility, qint64 pid,
                                              int limit) {
    std::vector<AccessibleNode> nodes;
    const QString connection = PublishingConnection(accessibility, pid);
    if (connection.isEmpty()) {
        return nodes;
    }
    std::vector<ObjectRef> pending{{connection, kRootPath}};
    while (!pending.empty() && static_cast<int>(nodes.size()) < limit) {
        const ObjectRef object = pending.back();
        pending.pop_back();
        nodes.push_back(NodeOf(accessibility, object));
        for (ObjectRef& child : Children(accessibility, object)) {
            // Only the program's own objects; a child elsewhere (a plug of
            // another program) is not followed.
            if (child.first == connection) {
                pending.push_back(std::move(child));
            }
        }
    }
    return nodes;
}

QRect ScreenExtents(const QDBusConnection& accessibility, const AccessibleNode& node) {
    constexpr uint kScreenCoordinates = 0;
    const QDBusMessage reply =
        Call(accessibility, node.service, node.path, QStringLiteral("org.a11y.atspi.Component"),
             QStringLiteral("GetExtents"), {QVariant::fromValue(kScreenCoordinates)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return {x, y, width, height};
}

const AccessibleNode* FindNode(const std::vector<AccessibleNode>& nodes, const QString& prefix) {
    for (const AccessibleNode& node : nodes) {
        if (node.name.startsWith(prefix)) {
            return &node;
        }
    }
    return nullptr;
}

}  // namespace vantor::test
