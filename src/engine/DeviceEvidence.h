#pragma once

// What a host says about itself, gathered while its host information is
// read and after its ports are probed. Every text here came off the wire:
// it is bounded and stripped of control characters by the reader that took
// it, and it is shown or matched, never interpreted.

#include <QList>
#include <QString>
#include <QStringList>

namespace vantor::engine {

struct HttpEvidence {
    int port = 0;
    QString title;       // <title> of the page at "/", trimmed
    QString server;      // the Server header
    QString tlsSubject;  // the certificate's subject common name (443 only)
};

struct UpnpEvidence {
    QString friendlyName;
    QString manufacturer;
    QString modelName;
    QString deviceType;  // e.g. urn:schemas-upnp-org:device:MediaRenderer:1
    [[nodiscard]] bool IsEmpty() const {
        return deviceType.isEmpty() && modelName.isEmpty() && manufacturer.isEmpty() &&
               friendlyName.isEmpty();
    }
};

struct DeviceEvidence {
    // DNS-SD service types the host announces, e.g. "_ipp._tcp", sorted and unique.
    QStringList services;
    // A model named by a TXT record ("ty", "md" or "model"), with the service it came from.
    QString txtModel;
    QString txtModelService;
    UpnpEvidence upnp;
    QList<HttpEvidence> http;
    QString sshBanner;  // the first line an SSH server sends, e.g. "SSH-2.0-OpenSSH_9.2p1"

    [[nodiscard]] bool IsEmpty() const {
        return services.isEmpty() && txtModel.isEmpty() && upnp.IsEmpty() && http.isEmpty() &&
               sshBanner.isEmpty();
    }
};

}  // namespace vantor::engine
