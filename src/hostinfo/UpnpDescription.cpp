#include "hostinfo/UpnpDescription.h"

#include <QXmlStreamReader>

#include "hostinfo/WireText.h"

namespace vantor::hostinfo {
namespace {

// The field of the root device an element names, if any.
QString* FieldOf(engine::UpnpEvidence& upnp, QStringView name) {
    if (name == u"friendlyName") {
        return &upnp.friendlyName;
    }
    if (name == u"manufacturer") {
        return &upnp.manufacturer;
    }
    if (name == u"modelName") {
        return &upnp.modelName;
    }
    if (name == u"deviceType") {
        return &upnp.deviceType;
    }
    return nullptr;
}

}  // namespace

// Depth 1 is <root>, depth 2 its first <device> (the root device), depth 3
// that device's own fields; embedded devices lie deeper and are not read.
std::optional<engine::UpnpEvidence> ParseUpnpDescription(const QByteArray& xml) {
    if (xml.size() > kMaxDescriptionSize) {
        return std::nullopt;
    }
    QXmlStreamReader reader(xml);
    engine::UpnpEvidence upnp;
    int depth = 0;
    bool inRootDevice = false;
    bool rootDeviceSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return std::nullopt;
            case QXmlStreamReader::StartElement: {
                ++depth;
                const QStringView name = reader.name();
                if (depth == 1 && name != u"root") {
                    return std::nullopt;
                }
                if (depth == 2 && name == u"device" && !rootDeviceSeen) {
                    inRootDevice = rootDeviceSeen = true;
                } else if (depth == 3 && inRootDevice) {
                    if (QString* field = FieldOf(upnp, name); field != nullptr) {
                        *field = CleanWireText(
                            reader.readElementText(QXmlStreamReader::SkipChildElements),
                            kMaxUpnpTextLength);
                        --depth;  // the element's end was read with its text
                    }
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth;
                if (depth == 1 && inRootDevice) {
                    return upnp.IsEmpty() ? std::nullopt : std::optional(upnp);
                }
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace vantor::hostinfo
