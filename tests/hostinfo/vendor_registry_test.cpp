// Vendors from the IEEE registry files of ieee-data: the system's own files
// for real prefixes, small written folders for the longest match and for
// files that are missing, cut short or malformed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "hostinfo/VendorRegistry.h"

using vantor::hostinfo::SystemVendorRegistry;
using vantor::hostinfo::VendorRegistry;

namespace {

void Write(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

const QByteArray kHeader = "Registry,Assignment,Organization Name,Organization Address\r\n";

// Organisations as they stand in Debian's registry files.
TEST(VendorRegistryTest, SystemRegistryGivesTheLongestBlock) {
    const VendorRegistry& registry = SystemVendorRegistry();
    const struct {
        const char* mac;
        const char* vendor;
    } cases[] = {
        {"00-0C-29-12-34-56", "VMware, Inc."},                 // oui.csv, MA-L 000C29
        {"70-B3-D5-F2-F0-01", "TELEPLATFORMS"},                // oui36.csv, MA-S 70B3D5F2F
        {"70-B3-D5-00-00-01", "IEEE Registration Authority"},  // only the MA-L block
        {"20-85-93-B1-23-45", "IOG Products LLC"},             // mam.csv, MA-M 208593B
        {"02-00-5E-10-00-0B", "Locally administered"},
        {"not a mac", ""},
        {"00-00-00-00-00", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry.VendorOfText(QString::fromLatin1(c.mac)), QString::fromUtf8(c.vendor))
            << c.mac;
    }
}

TEST(VendorRegistryTest, QuotedFieldsMayHoldCommasQuotesAndLineBreaks) {
    QTemporaryDir dir;
    Write(dir, "oui.csv",
          kHeader + "MA-L,A8BBCC,\"Quote \"\"Inc\"\", Ltd\",\"Street 1\r\nTown\"\r\n" +
              "MA-L,001122,Plain Corp,Somewhere\r\nMA-L,334455,Cut Corpor");
    const VendorRegistry registry(dir.path());
    EXPECT_EQ(registry.VendorOfText("A8-BB-CC-00-00-01"), "Quote \"Inc\", Ltd");
    EXPECT_EQ(registry.VendorOfText("00-11-22-33-44-55"), "Plain Corp");
    // A8 has the local bit clear; AA has it set, so it says so whatever the registry holds.
    EXPECT_EQ(registry.VendorOfText("AA-BB-CC-00-00-01"), "Locally administered");
    EXPECT_EQ(registry.BlockCount(), 2u) << "the record cut short is left out";
}

TEST(VendorRegistryTest, BadRegistriesGiveFewerVendorsNeverAnError) {
    const struct {
        const char* what;
        QByteArray oui;  // null: no file
        std::size_t blocks;
        const char* vendorOf001122;
    } cases[] = {
        {"missing", QByteArray(), 0, ""},
        {"empty", "", 0, ""},
        {"cut inside a quoted field", kHeader + "MA-L,001122,Good Corp,x\r\nMA-L,334455,\"Cut", 1,
         "Good Corp"},
        {"cut inside its last quoted field, every field begun",
         kHeader + "MA-L,001122,Good Corp,x\r\nMA-L,334455,Cut Corp,\"Street 1", 1, "Good Corp"},
        {"malformed lines",
         kHeader + "MA-L,00112G,Bad hex,x\r\n,,,\r\nMA-L,001122,,x\r\n" +
             "MA-L,00112,Short,x\r\n\x01\x02\xff,\r\nMA-L,001122,Last Corp,x\r\n",
         1, "Last Corp"},
        {"binary", QByteArray(4096, '\0') + "\",,\"\"\n", 0, ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        if (!c.oui.isNull()) {
            Write(dir, "oui.csv", c.oui);
        }
        const VendorRegistry registry(dir.path());
        EXPECT_EQ(registry.BlockCount(), c.blocks) << c.what;
        EXPECT_EQ(registry.VendorOfText("00-11-22-33-44-55"), QString::fromLatin1(c.vendorOf001122))
            << c.what;
    }
}

}  // namespace
