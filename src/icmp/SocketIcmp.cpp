#include "SocketIcmp.h"

#include <QCoreApplication>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "IcmpStatus.h"

namespace vantor::icmp {
namespace {

// One loaded instance of the library; a handle is 1 + the index of its socket.
class SocketIcmpLibrary final : public IcmpProvider {
public:
    explicit SocketIcmpLibrary(std::optional<SocketKind> kind) : kind_(kind) {}

    EchoHandle CreateFile() override {
        auto socket = EchoSocket::Open(kind_.value_or(SocketKindFromEnvironment()), &lastError_);
        if (!socket) {
            return kInvalidEchoHandle;
        }
        sockets_.push_back(std::move(socket));
        return static_cast<EchoHandle>(sockets_.size());
    }

    [[nodiscard]] int LastCreateError() const override { return lastError_; }

    void CloseHandle(EchoHandle handle) override {
        if (Find(handle) != nullptr) {
            sockets_[static_cast<std::size_t>(handle - 1)].reset();
        }
    }

    std::uint32_t SendEcho(EchoHandle handle, const EchoRequest& request,
                           EchoResult& result) override {
        EchoSocket* socket = Find(handle);
        if (socket == nullptr) {
            result = EchoResult{};
            result.lastError = kIpGeneralFailure;
            result.reply.status = kIpGeneralFailure;
            return 0;
        }
        return socket->Echo(request, result);
    }

    EchoPipe* Pipe(EchoHandle handle) override { return Find(handle); }

private:
    EchoSocket* Find(EchoHandle handle) const {
        if (handle < 1 || static_cast<std::size_t>(handle) > sockets_.size()) {
            return nullptr;
        }
        return sockets_[static_cast<std::size_t>(handle - 1)].get();
    }

    std::optional<SocketKind> kind_;
    std::vector<std::unique_ptr<EchoSocket>> sockets_;
    int lastError_ = 0;
};

class SocketIcmpLoader final : public IcmpLoader {
public:
    explicit SocketIcmpLoader(std::optional<SocketKind> kind) : kind_(kind) {}

    std::unique_ptr<IcmpProvider> Load() override {
        return std::make_unique<SocketIcmpLibrary>(kind_);
    }

private:
    std::optional<SocketKind> kind_;
};

}  // namespace

SocketKind SocketKindFromEnvironment() {
    const char* value = std::getenv(kIcmpModeVariable);
    const std::string_view mode = value != nullptr ? value : "";
    if (mode == "raw") {
        return SocketKind::Raw;
    }
    if (mode == "datagram") {
        return SocketKind::Datagram;
    }
    return SocketKind::Automatic;
}

std::shared_ptr<IcmpLoader> MakeSocketIcmpLoader(std::optional<SocketKind> kind) {
    return std::make_shared<SocketIcmpLoader>(kind);
}

QString IcmpPermissionAdvice(const QString& programPath) {
    QString program = programPath;
    if (program.isEmpty()) {
        program = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath()
                                                          : QStringLiteral("<program>");
    }
    return QStringLiteral(
               "This system does not allow the program to send ICMP echo requests.\n"
               "Allow echo sockets for all users (as root):\n"
               "    sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
               "(put the setting in /etc/sysctl.d/ to keep it after a restart),\n"
               "or allow this program raw sockets (as root):\n"
               "    setcap cap_net_raw+ep %1")
        .arg(program);
}

}  // namespace vantor::icmp
