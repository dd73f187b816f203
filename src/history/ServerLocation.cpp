#include "history/ServerLocation.h"

#include <QUrl>
#include <QUrlQuery>

namespace vantor::history {
namespace {

// libpq waits for ever on a server that does not answer, and on a connection
// already made TCP takes many minutes to give up on a link cut without a
// word: a save waits some ten seconds instead (an unanswered send, or a
// silence the keepalives find, ends the connection), then is told that the
// server is out of reach, and its scan is kept here.
struct Default {
    const char* key;
    const char* value;
};
constexpr Default kDefaults[] = {
    {"connect_timeout", "10"}, {"tcp_user_timeout", "10000"}, {"keepalives", "1"},
    {"keepalives_idle", "10"}, {"keepalives_interval", "2"},  {"keepalives_count", "3"},
};

// The options a location may carry; all others are refused rather than
// passed on unread.
const char* const kAllowedOptions[] = {
    "sslmode",         "sslrootcert",         "sslcert",          "sslkey",
    "connect_timeout", "application_name",    "tcp_user_timeout", "keepalives",
    "keepalives_idle", "keepalives_interval", "keepalives_count"};

bool IsAllowed(const QString& key) {
    for (const char* allowed : kAllowedOptions) {
        if (key == QLatin1String(allowed)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<ServerLocation> ParseServerLocation(const QString& location, QString* error) {
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") &&
                           url.scheme() != QLatin1String("postgres"))) {
        *error = QStringLiteral("\"%1\" is not a postgresql://[user@]host[:port]/dbname address")
                     .arg(ShownLocation(location));
        return std::nullopt;
    }
    if (url.userInfo().contains(QLatin1Char(':'))) {
        *error = QStringLiteral(
            "a password in the history address is refused: keep it in ~/.pgpass (or the file "
            "PGPASSFILE names, or a PGSERVICE service file)");
        return std::nullopt;
    }
    ServerLocation server;
    server.host = url.host();
    server.port = url.port(-1);
    server.user = url.userName();
    server.database = url.path().mid(1);
    if (server.database.isEmpty() || server.database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("the history address names no database (postgresql://host/dbname)");
        return std::nullopt;
    }
    QStringList options;
    QStringList given;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!IsAllowed(key) || value.contains(QLatin1Char(';'))) {
            *error =
                QStringLiteral("the history address's option \"%1\" is not one it takes").arg(key);
            return std::nullopt;
        }
        given << key;
        options << QStringLiteral("%1=%2").arg(key, value);
    }
    for (const Default& option : kDefaults) {
        if (!given.contains(QLatin1String(option.key))) {
            options << QStringLiteral("%1=%2").arg(QLatin1String(option.key),
                                                   QLatin1String(option.value));
        }
    }
    server.options = options.join(QLatin1Char(';'));
    return server;
}

QString ShownLocation(const QString& location) {
    QUrl url(location);
    if (url.isValid() && !url.password().isEmpty()) {
        url.setPassword(QStringLiteral("***"));
        return url.toString();
    }
    return location;
}

}  // namespace vantor::history
