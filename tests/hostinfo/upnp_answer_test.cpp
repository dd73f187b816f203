// The unicast SSDP search, the reading of its answer (only a LOCATION on the
// host that answered) and of the device description (only the root device,
// no document type, no entities, bounded).

#include <gtest/gtest.h>

#include <QByteArray>

#include "hostinfo/Ssdp.h"
#include "hostinfo/UpnpDescription.h"

using namespace vantor::hostinfo;

namespace {

const QString kHost = QStringLiteral("10.200.0.10");

std::optional<QUrl> Location(const QByteArray& answer) {
    return SsdpDescriptionUrl(std::span(reinterpret_cast<const std::uint8_t*>(answer.constData()),
                                        static_cast<std::size_t>(answer.size())),
                              kHost);
}

QByteArray Answer(const QByteArray& location, const QByteArray& status = "HTTP/1.1 200 OK") {
    return status + "\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location +
           "\r\nSERVER: Linux/5.10 UPnP/1.0 Test/1.0\r\nST: upnp:rootdevice\r\nUSN: "
           "uuid:1::upnp:rootdevice\r\n\r\n";
}

TEST(UpnpAnswerTest, SearchAsksTheHostForItsRootDevice) {
    EXPECT_EQ(SsdpSearch(kHost), QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 10.200.0.10:1900\r\n"
                                            "MAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                                            "ST: upnp:rootdevice\r\n\r\n"));
}

TEST(UpnpAnswerTest, TakesOnlyAPlainHttpLocationOnTheSameHost) {
    const struct {
        QByteArray answer;
        std::optional<QString> url;
    } cases[] = {
        {Answer("http://10.200.0.10:49152/description.xml"),
         "http://10.200.0.10:49152/description.xml"},
        {Answer("http://10.200.0.10/d.xml#part"), "http://10.200.0.10/d.xml"},
        {"HTTP/1.1 200 OK\nlocation:http://10.200.0.10:80/x\n\n", "http://10.200.0.10:80/x"},
        {Answer("http://10.200.0.11:49152/description.xml"), std::nullopt},
        {Answer("http://10.200.0.100:49152/description.xml"), std::nullopt},
        {Answer("http://router.lan:49152/description.xml"), std::nullopt},
        {Answer("https://10.200.0.10/description.xml"), std::nullopt},
        {Answer("file:///etc/passwd"), std::nullopt},
        {Answer("http://user:pw@10.200.0.10/d.xml"), std::nullopt},
        {Answer("http://10.200.0.10@10.200.0.11/d.xml"), std::nullopt},
        {Answer("http://10.200.0.10/" + QByteArray(600, 'a')), std::nullopt},
        {Answer("http://10.200.0.10/a b"), std::nullopt},
        {Answer("http://10.200.0.10/d.xml", "HTTP/1.1 404 Not Found"), std::nullopt},
        {Answer("http://10.200.0.10/d.xml", "NOTIFY * HTTP/1.1"), std::nullopt},
        {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = Location(c.answer);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.url)
            << c.answer.toStdString();
    }
}

const QByteArray kRenderer =
    "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
    "<specVersion><major>1</major><minor>0</minor></specVersion>"
    "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
    "<friendlyName>Living Room &amp; Kitchen</friendlyName>"
    "<manufacturer>Samsung Electronics</manufacturer>"
    "<modelName>UE55TU7100</modelName>"
    "<deviceList><device><deviceType>urn:x:device:Embedded:1</deviceType>"
    "<modelName>Not the root</modelName></device></deviceList>"
    "</device></root>";

TEST(UpnpAnswerTest, ReadsTheRootDevice) {
    const auto upnp = ParseUpnpDescription(kRenderer);
    ASSERT_TRUE(upnp);
    EXPECT_EQ(upnp->deviceType, "urn:schemas-upnp-org:device:MediaRenderer:1");
    EXPECT_EQ(upnp->friendlyName, "Living Room & Kitchen");
    EXPECT_EQ(upnp->manufacturer, "Samsung Electronics");
    EXPECT_EQ(upnp->modelName, "UE55TU7100");
}

TEST(UpnpAnswerTest, EmbeddedDeviceNamesNothingWhenTheRootDoesNot) {
    const auto upnp = ParseUpnpDescription(
        "<root><device><deviceType>urn:a:device:InternetGatewayDevice:1</deviceType>"
        "<deviceList><device><modelName>WAN part</modelName></device></deviceList>"
        "</device></root>");
    ASSERT_TRUE(upnp);
    EXPECT_EQ(upnp->deviceType, "urn:a:device:InternetGatewayDevice:1");
    EXPECT_EQ(upnp->modelName, "");
}

TEST(UpnpAnswerTest, TextsAreCleanedAndBounded) {
    const auto upnp = ParseUpnpDescription(
        "<root><device><friendlyName>  TV\t\n\xc2\x9b[2J one </friendlyName>"
        "<modelName>" +
        QByteArray(500, 'm') + "</modelName></device></root>");
    ASSERT_TRUE(upnp);
    EXPECT_EQ(upnp->friendlyName, "TV [2J one");
    EXPECT_EQ(upnp->modelName, QString(kMaxUpnpTextLength, 'm'));
}

TEST(UpnpAnswerTest, RefusesDocumentTypesEntitiesAndWhatIsNoDescription) {
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE root [\n<!ENTITY a0 \"lol\">\n";
    for (int level = 1; level < 10; ++level) {
        bomb += "<!ENTITY a" + QByteArray::number(level) + " \"" +
                QByteArray("&a" + QByteArray::number(level - 1) + ";").repeated(10) + "\">\n";
    }
    bomb += "]>\n<root><device><friendlyName>&a9;</friendlyName></device></root>";
    const struct {
        const char* what;
        QByteArray xml;
    } cases[] = {
        {"billion laughs", bomb},
        {"an external entity",
         "<!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<root><device><modelName>&x;</modelName></device></root>"},
        {"a small internal entity",
         "<!DOCTYPE root [<!ENTITY m \"Model\">]><root><device><modelName>&m;</modelName>"
         "</device></root>"},
        {"an undeclared entity", "<root><device><modelName>&x;</modelName></device></root>"},
        {"too large", "<root><device><modelName>M</modelName></device></root>" +
                          QByteArray(kMaxDescriptionSize, ' ')},
        {"another root", "<html><device><modelName>M</modelName></device></html>"},
        {"no device", "<root><modelName>M</modelName></root>"},
        {"an empty device", "<root><device><serialNumber>1</serialNumber></device></root>"},
        {"cut before the device ends", "<root><device><modelName>M</modelName>"},
        {"not XML", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseUpnpDescription(c.xml)) << c.what;
    }
}

}  // namespace
