// --wake on the command line: the magic packet as a socket in a lab host
// receives it, for a hardware address given and for one the history knows
// (from its devices, or from the saved rows of a file it cannot bring up to
// date); an address it knows nothing of, and what --wake refuses.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "net/WakeOnLan.h"
#include "support/Datagram.h"
#include "support/FreshDataHome.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

namespace {

using namespace std::chrono_literals;
using vantor::test::CliResult;
namespace test = vantor::test;
namespace cli = vantor::cli;

class WakeCliTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        lab = std::make_unique<test::LabHostWithHardware>();
        host = &lab->host;
    }
    static void TearDownTestSuite() { lab.reset(); }

    QString Db() const { return dir_.filePath(QStringLiteral("history.db")); }
    CliResult Run(const QStringList& arguments) const {
        return test::RunInProcess(QStringList{"--history-db", Db()} + arguments);
    }
    // The one packet the lab host gets, checked byte by byte; its
    // destination must be the lab subnet's broadcast address.
    void ExpectPacketFor(const std::vector<std::uint8_t>& hardware) const {
        const auto datagram = test::ReceiveDatagram(receiver_, 5s);
        ASSERT_TRUE(datagram.has_value());
        EXPECT_EQ(datagram->bytes, test::ExpectedMagicPacket(hardware));
        EXPECT_EQ(datagram->destination, "10.200.0.255");
        EXPECT_FALSE(test::ReceiveDatagram(receiver_, 100ms).has_value());
    }

    static inline std::unique_ptr<test::LabHostWithHardware> lab;
    static inline const test::LabHost* host = nullptr;
    test::FreshDataHome home_;
    QTemporaryDir dir_;
    vantor::net::Socket receiver_ =
        test::BoundSocketIn(*host, SOCK_DGRAM, vantor::net::kWakeOnLanPort);
};

TEST_F(WakeCliTest, HardwareAddressGivenOrKnownByTheHistory) {
    const CliResult given = Run({"--wake", "02:00:5E:10:00:0b"});
    EXPECT_EQ(given.exitCode, cli::kExitSuccess) << given.err.constData();
    EXPECT_TRUE(given.out.contains("02-00-5E-10-00-0B")) << given.out.constData();
    ExpectPacketFor({0x02, 0x00, 0x5e, 0x10, 0x00, 0x0b});

    const CliResult scan = Run({"-q", "-t", "500", "10.200.0.10-10.200.0.11"});
    ASSERT_EQ(scan.exitCode, cli::kExitSuccess) << scan.err.constData();
    const CliResult known = Run({"--wake", "10.200.0.10"});
    EXPECT_EQ(known.exitCode, cli::kExitSuccess) << known.err.constData();
    EXPECT_TRUE(known.out.contains("sent to 10.200.0.255")) << known.out.constData();
    ExpectPacketFor(test::LabHostWithHardware::kHardware);

    const CliResult unknown = Run({"--wake", "10.200.0.11"});
    EXPECT_EQ(unknown.exitCode, cli::kExitBadInput);
    EXPECT_TRUE(unknown.err.contains("knows no hardware address for 10.200.0.11"))
        << unknown.err.constData();
    EXPECT_FALSE(test::ReceiveDatagram(receiver_, 200ms).has_value());
}

// Another user's file of the first layout has no devices and cannot get
// them: the saved rows tell the hardware address. 127.0.0.2 is on no local
// subnet, so every local subnet hears the packet.
TEST_F(WakeCliTest, SavedRowsOfAFileWithoutDevicesTellTheHardwareAddress) {
    const QString folder = dir_.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    const QString db = folder + QStringLiteral("/history.db");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VANTOR_SOURCE_DIR") +
                                QStringLiteral("/tests/history/data/history-v1.sqlite"),
                            db));
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "v1");
        raw.setDatabaseName(db);
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "UPDATE host SET hw_address = '00-16-3e-00-00-02' WHERE address = 2130706434")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
    };
    const CliResult woken =
        test::RunProgram(test::ProgramPath(), {"--history-db", db, "--wake", "127.0.0.2"},
                         QProcessEnvironment::systemEnvironment(), asNobody);
    EXPECT_EQ(woken.exitCode, cli::kExitSuccess) << woken.err.constData();
    ExpectPacketFor({0x00, 0x16, 0x3e, 0x00, 0x00, 0x02});
}

TEST_F(WakeCliTest, RefusesWhatIsNoDeviceAndOptionsBesideIt) {
    const struct {
        QStringList arguments;
        const char* told;
    } cases[] = {
        {{"--wake", "printer"}, "neither a device's hardware address nor an IPv4 address"},
        {{"--wake", "00:00:00:00:00:00"}, "neither a device's hardware address"},
        {{"--wake", "01-00-5E-00-00-01"}, "neither a device's hardware address"},
        {{"--wake", "00:0c:29:12:34:56", "10.200.0.10"}, "it takes no targets"},
        {{"--wake", "00:0c:29:12:34:56", "--ports", "22"}, "it takes no --ports"},
        {{"--wake", "00:0c:29:12:34:56", "--devices"}, "it takes no --devices"},
    };
    for (const auto& c : cases) {
        const CliResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, cli::kExitBadInput) << qPrintable(c.arguments.join(' '));
        EXPECT_TRUE(result.err.contains(c.told)) << result.err.constData();
    }
    EXPECT_FALSE(test::ReceiveDatagram(receiver_, 200ms).has_value());
    EXPECT_FALSE(QFile::exists(Db()));
}

}  // namespace
