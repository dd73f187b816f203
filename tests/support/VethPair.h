#pragma once

// Interfaces of the test's own: a veth pair made in the test process's
// private network namespace (test_main.cpp), so it exists for this process
// alone, and removed with the object.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantor::test {

// Runs `ip` with the arguments (split at blanks); true when it succeeds.
inline bool Ip(const QString& arguments) {
    return QProcess::execute(QStringLiteral("ip"), arguments.split(u' ')) == 0;
}

class VethPair {
public:
    VethPair(const QString& name, const QString& peer) : name_(name) {
        created_ = Ip(QStringLiteral("link add %1 type veth peer name %2").arg(name, peer));
    }
    ~VethPair() {
        if (created_) {
            Ip(QStringLiteral("link del ") + name_);
        }
    }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;
    [[nodiscard]] bool Created() const { return created_; }

    // Gives the named end an address ("10.77.1.1/24") and brings both ends up.
    [[nodiscard]] bool Up(const QString& addressWithPrefix, const QString& peer) const {
        return Ip(QStringLiteral("addr add %1 dev %2").arg(addressWithPrefix, name_)) &&
               Ip(QStringLiteral("link set %1 up").arg(peer)) &&
               Ip(QStringLiteral("link set %1 up").arg(name_));
    }

private:
    QString name_;
    bool created_ = false;
};

}  // namespace vantor::test
