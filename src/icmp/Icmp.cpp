#include "Icmp.h"

#include <algorithm>
#include <cerrno>

#include "EchoPacket.h"
#include "IcmpStatus.h"
#include "net/Sockets.h"

namespace vantor::icmp {

TICMP::TICMP() : TICMP(CurrentIcmpLoader()) {}

TICMP::TICMP(std::shared_ptr<IcmpLoader> loader) : loader_(std::move(loader)) {
    Start();
}

TICMP::~TICMP() {
    Shutdown();
}

void TICMP::Start() {
    if (!loader_ || !loader_->StartSockets()) {
        throw TICMPException(kSocketsStartFailedText);
    }
    socketsStarted_ = true;
    try {
        library_ = loader_->Load();
        if (!library_) {
            throw TICMPException(kLibraryLoadFailedText);
        }
        // All three are looked up before any is tested.
        const bool hasCreate = library_->HasEntry(kCreateEntry);
        const bool hasClose = library_->HasEntry(kCloseEntry);
        const bool hasSend = library_->HasEntry(kSendEntry);
        if (!hasCreate || !hasClose || !hasSend) {
            throw TICMPException(kEntriesMissingText);
        }
        echoHandle_ = library_->CreateFile();
        if (echoHandle_ == kInvalidEchoHandle) {
            const int error = library_->LastCreateError();
            throw TICMPException(error == EMFILE || error == ENFILE ? kTooManyOpenFilesText
                                                                    : kNoPingHandleText);
        }
    } catch (...) {
        Shutdown();
        throw;
    }
}

void TICMP::Shutdown() {
    if (library_ && echoHandle_ != kInvalidEchoHandle) {
        library_->CloseHandle(echoHandle_);
    }
    echoHandle_ = kInvalidEchoHandle;
    library_.reset();
    if (socketsStarted_) {
        loader_->StopSockets();
        socketsStarted_ = false;
    }
}

void TICMP::SetAddress(const QString& address) {
    if (address != address_) {
        address_ = address;
        isResolved_ = false;
    }
}

void TICMP::Display(const QString& message) {
    if (OnDisplay) {
        OnDisplay(*this, message);
    }
}

void TICMP::ResolveAddress() {
    const QByteArray text = address_.toUtf8();
    targetAddr_ = net::InetAddr(text.toStdString());
    if (targetAddr_ != net::kInaddrNone) {
        resolvedName_ = address_;
    } else {
        int error = 0;
        const auto entry = net::GetHostByName(text.toStdString(), &error);
        if (!entry || entry->addresses.empty()) {
            lastErrorCode_ = error;
            Display(QString::fromLatin1(kUnableToResolveText) + address_);
            return;
        }
        targetAddr_ = entry->addresses.front();
        resolvedName_ = QString::fromStdString(entry->officialName);
    }
    resolvedIp_ = QString::fromStdString(net::InetNtoa(targetAddr_));
    isResolved_ = true;
}

int TICMP::SendEcho() {
    lastErrorCode_ = 0;
    if (!isResolved_) {
        ResolveAddress();
    }
    if (targetAddr_ == net::kInaddrNone) {
        lastErrorCode_ = kIpBadDestination;
        Display(QString::fromLatin1(kInvalidHostText));
        return 0;
    }

    const bool sizeUsable = size_ >= 0 && size_ <= kMaxEchoDataSize;
    const EchoRequest request = RequestTo(targetAddr_);
    result_.reply = EchoReply{};
    result_.data.clear();

    if (OnEchoRequest) {
        OnEchoRequest(*this);
    }

    std::uint32_t count = 0;
    if (sizeUsable) {
        count = library_->SendEcho(echoHandle_, request, result_);
        lastErrorCode_ = result_.lastError;
    } else {
        lastErrorCode_ = kIpGeneralFailure;
        result_.reply.status = kIpGeneralFailure;
    }
    lastReply_ = result_.reply;

    if (OnEchoReply) {
        OnEchoReply(*this, static_cast<int>(count));
    }
    return static_cast<int>(count);
}

EchoPipe* TICMP::Pipe() {
    return library_ ? library_->Pipe(echoHandle_) : nullptr;
}

EchoRequest TICMP::RequestTo(std::uint32_t destination) {
    const int dataSize = size_ >= 0 && size_ <= kMaxEchoDataSize ? size_ : 0;
    if (static_cast<std::size_t>(dataSize) != data_.size()) {
        data_ = EchoData(dataSize);
    }
    return EchoRequest{destination, data_,
                       IpOptionInformation{static_cast<std::uint8_t>(ttl_), 0,
                                           static_cast<std::uint8_t>(flags_), 0},
                       static_cast<std::uint32_t>(std::max(timeout_, 0)), wakeFd_};
}

QByteArray TICMP::LastReplyData() const {
    return QByteArray(reinterpret_cast<const char*>(result_.data.data()),
                      static_cast<qsizetype>(result_.data.size()));
}

}  // namespace vantor::icmp
