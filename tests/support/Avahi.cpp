#include "support/Avahi.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace vantor::test {
namespace {

void Write(const QString& path, const std::string& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

}  // namespace

AvahiHost::AvahiHost(Lab& lab, const LabHost& host, const std::string& hostName,
                     const std::string& services) {
    const QString conf = dir_.filePath(QStringLiteral("avahi-daemon.conf"));
    const QString folder = dir_.filePath(QStringLiteral("services"));
    if (!dir_.isValid() || !QDir().mkpath(folder)) {
        throw std::runtime_error("no folder for avahi-daemon");
    }
    Write(conf, "[server]\nhost-name=" + hostName +
                    "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lab0\n"
                    "enable-dbus=no\n[publish]\npublish-addresses=yes\npublish-hinfo=no\n"
                    "publish-workstation=no\n");
    if (!services.empty()) {
        Write(folder + QStringLiteral("/lab.service"), services);
    }
    lab.Start(host,
              "exec unshare -m sh -c 'mount -t tmpfs tmpfs /run && "
              "mkdir -p /run/avahi-daemon && mount --bind " +
                  folder.toStdString() +
                  " /etc/avahi/services && exec avahi-daemon --no-drop-root "
                  "--no-chroot --no-rlimits -s -f " +
                  conf.toStdString() + "'");
}

}  // namespace vantor::test
