#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <ostream>

#include "app/CustomList.h"
#include "app/Export.h"
#include "app/ExportCsv.h"
#include "app/ResultModel.h"
#include "app/ui/ExportCommand.h"
#include "settings/Global.h"
#include "support/QtPrinters.h"

using namespace vantor::app;

namespace {

QByteArray Fixture(const char* name) {
    // CTest names the source tree; __FILE__ may be relative to the build folder.
    const QString dir = qEnvironmentVariable("VANTOR_SOURCE_DIR") + QStringLiteral("/tests/app");
    QFile file(dir + QStringLiteral("/export_fixtures/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void AddRow(ResultModel& model, const QStringList& texts) {
    const int row = model.AddResultRow(texts.at(0), vantor::engine::kMarkReplied);
    for (int column = 1; column < texts.size(); ++column) {
        model.SetCell(row, column, texts.at(column));
    }
}

// Acts on the next modal window of type T as soon as it is up, the way a
// user would. Gives up after a few seconds and closes whatever modal window
// is open, so a test that waits on the wrong window fails instead of hanging.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, deadline] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            act(window);
        } else if (deadline.hasExpired()) {
            timer->deleteLater();
            timer->stop();
            ADD_FAILURE() << "expected window never came up";
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                other->reject();
            }
        }
    });
    timer->start(10);
}

void ChooseInSaveDialog(const QString& typed) {
    WhenModal<QFileDialog>([typed](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save as Text"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Text files (*.txt)")});
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers the next message box and hands back its text.
void AnswerMessage(QMessageBox::StandardButton answer, QString* text, QString* caption = nullptr) {
    WhenModal<QMessageBox>([=](QMessageBox* box) {
        *text = box->text();
        if (caption) {
            *caption = box->windowTitle();
        }
        box->button(answer)->click();
    });
}

class ExportCommandTest : public testing::Test {
protected:
    ExportCommandTest() { dialog_.setOption(QFileDialog::DontUseNativeDialog); }

    bool Export(const QString& typed) {
        ChooseInSaveDialog(typed);
        return ExportResults(nullptr, dialog_, model_, QStringLiteral("192.168.1.1"),
                             QStringLiteral("192.168.1.254"));
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    QFileDialog dialog_;
    ResultModel model_;
};

}  // namespace

TEST(ExportText, EmptyListIsSevenLinesWithTwentyWideCaptions) {
    ResultModel model;
    EXPECT_EQ(ExportFieldWidth(model), 20);
    EXPECT_EQ(BuildExportText(model, QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.254"))
                  .toUtf8(),
              Fixture("empty.txt"));
}

TEST(ExportText, LongestTextWidensEveryFieldAndCountsCharacters) {
    ResultModel model;
    AddRow(model, {QStringLiteral("10.0.0.1"), QStringLiteral("WORKGROUP"),
                   QStringLiteral("a-very-long-host-name-25c"), QStringLiteral("ADMIN"),
                   QStringLiteral("00-11-22-33-44-55"), QStringLiteral("22,80")});
    AddRow(model, {QStringLiteral("10.0.0.2"), QStringLiteral("N/A"), QStringLiteral("[不知]"),
                   QStringLiteral("N/A"), QStringLiteral("N/A")});
    EXPECT_EQ(ExportFieldWidth(model), 26);
    EXPECT_EQ(
        BuildExportText(model, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")).toUtf8(),
        Fixture("long_host_name.txt"));
}

TEST(ExportText, WidthCountsCharactersOutsideTheBasicPlaneOnce) {
    ResultModel model;
    // 20 characters, 21 UTF-16 units: the field is 21 characters wide.
    AddRow(model, {QStringLiteral("10.0.0.1"), QString(),
                   QStringLiteral("printer-of-floor-3-") + QString::fromUcs4(U"\U0001F5A8")});
    EXPECT_EQ(ExportFieldWidth(model), 21);
    const QStringList lines = BuildExportText(model, {}, {}).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.at(7).toUcs4().size(), 6 * 21);
}

// The port list is the widest text: the Port column widens every field too.
TEST_F(ExportCommandTest, WidestPortCellSetsTheWidthOfTheWrittenFile) {
    AddRow(model_,
           {QStringLiteral("10.0.0.1"), QStringLiteral("WORKGROUP"), QStringLiteral("HOST1"),
            QStringLiteral("USER1"), QStringLiteral("00-11-22-33-44-55"),
            QStringLiteral("21,22,23,25,80,110,135,139,445,3389")});
    AddRow(model_, {QStringLiteral("10.0.0.2"), QString(), QString(), QString(), QString(),
                    QStringLiteral("80")});
    const QString path = Path(QStringLiteral("ports.txt"));
    ASSERT_EQ(WriteExportFile(path, model_, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")),
              std::nullopt);
    EXPECT_EQ(ReadAll(path), Fixture("widest_port_cell.txt"));
}

// The file is written one line at a time: a list whose text would take
// hundreds of megabytes as a whole is written within a memory bound far
// below that.
TEST_F(ExportCommandTest, WritingHoldsOneLineAtATime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    const QString wide(20000, QLatin1Char('p'));
    for (int i = 0; i < 1000; ++i) {
        AddRow(model_, {QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1), QString(),
                        QString(), QString(), QString(), i == 500 ? wide : QStringLiteral("22")});
    }
    const QString path = Path(QStringLiteral("wide.txt"));
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            QFile status(QStringLiteral("/proc/self/statm"));
            status.open(QIODevice::ReadOnly);
            const rlim_t pages = status.readAll().split(' ').value(0).toULongLong();
            // 120 MB of text: the whole at once needs three times that.
            limit.rlim_cur = pages * sysconf(_SC_PAGESIZE) + 100 * 1024 * 1024;
            setrlimit(RLIMIT_AS, &limit);
            const bool written = !WriteExportFile(path, model_, {}, {}).has_value();
            const qint64 line = 6 * 20001 + 2;
            const qint64 header =
                QStringLiteral("This file was generated by Kelvane IP Scanner").size() +
                (QStringLiteral("Visit ") + kExportMakerSite +
                 QStringLiteral(" for the latest version"))
                    .size() +
                QStringLiteral("Scanned IP  - ").size() + 5 * 2 + line + 2;
            std::_Exit(written && QFileInfo(path).size() == header + 1000 * line ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ExportText, RowsFollowTheLastSortNotTheScanOrder) {
    ResultModel model;
    AddRow(model, {QStringLiteral("10.0.0.10"), QString(), QStringLiteral("charlie")});
    AddRow(model, {QStringLiteral("10.0.0.9"), QString(), QStringLiteral("bravo")});
    AddRow(model, {QStringLiteral("10.0.0.100"), QString(), QStringLiteral("alpha")});
    model.SortResultsByColumn(vantor::engine::kColumnHostName);
    EXPECT_EQ(
        BuildExportText(model, QStringLiteral("10.0.0.200"), QStringLiteral("10.0.0.1")).toUtf8(),
        Fixture("sorted_by_host_name.txt"));
}

// Export and list saving share one rule: the extension is appended unless
// the file name already ends in exactly that extension.
TEST(FileExtensionRule, AppendedUnlessTheNameEndsInExactlyTheExtension) {
    using Rule = QString (*)(const QString&);
    const struct {
        Rule rule;
        const char* chosen;
        const char* written;
    } cases[] = {
        {ExportFileName, "/d/scan", "/d/scan.txt"},
        {ExportFileName, "/d/scan.txt", "/d/scan.txt"},
        {ExportFileName, "/d/scan.log", "/d/scan.log.txt"},
        {ExportFileName, "/d/scan.TXT", "/d/scan.TXT.txt"},
        {ExportFileName, "/d.txt/scan", "/d.txt/scan.txt"},
        {ExportFileName, "/d/scan.txt.bak", "/d/scan.txt.bak.txt"},
        {ExportFileName, "/d/scan.", "/d/scan..txt"},
        {CustomListFileName, "/tmp/scan", "/tmp/scan.lst"},
        {CustomListFileName, "/tmp/scan.lst", "/tmp/scan.lst"},
        {CustomListFileName, "/tmp/scan.LST", "/tmp/scan.LST.lst"},
        {CustomListFileName, "/tmp/scan.txt", "/tmp/scan.txt.lst"},
        {CustomListFileName, "/tmp/lists.lst/scan", "/tmp/lists.lst/scan.lst"},
        {CustomListFileName, "/tmp/.lst", "/tmp/.lst"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.written)) << c.chosen;
    }
}

TEST_F(ExportCommandTest, ChosenNamesAreWrittenUnderTheTxtRule) {
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"scan", "scan.txt"}, {"scan.log", "scan.log.txt"}, {"scan.TXT", "scan.TXT.txt"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Export(Path(QString::fromUtf8(c.typed)))) << c.typed;
        EXPECT_EQ(ReadAll(Path(QString::fromUtf8(c.written))), Fixture("empty.txt")) << c.typed;
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(ExportCommandTest, SaveDialogOffersTheLastChosenNameAgain) {
    ASSERT_TRUE(Export(Path(QStringLiteral("scan.log"))));
    QStringList offered;
    WhenModal<QFileDialog>([&offered](QFileDialog* dialog) {
        offered = dialog->selectedFiles();
        dialog->reject();
    });
    EXPECT_FALSE(ExportResults(nullptr, dialog_, model_, {}, {}));
    EXPECT_EQ(offered, QStringList{Path(QStringLiteral("scan.log"))});
}

TEST_F(ExportCommandTest, CancelWritesNothing) {
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(ExportResults(nullptr, dialog_, model_, {}, {}));
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

TEST_F(ExportCommandTest, ExistingFileIsOverwrittenOnlyOnYes) {
    const QString path = Path(QStringLiteral("scan.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    QString question;
    QString caption;
    AnswerMessage(QMessageBox::No, &question, &caption);
    EXPECT_FALSE(Export(Path(QStringLiteral("scan"))));
    EXPECT_EQ(question, path + QStringLiteral(" already exists, overwrite it?"));
    EXPECT_EQ(caption, QStringLiteral("Vantor IP Scanner"));
    EXPECT_EQ(ReadAll(path), QByteArray("old contents"));

    AnswerMessage(QMessageBox::Yes, &question);
    EXPECT_TRUE(Export(Path(QStringLiteral("scan"))));
    EXPECT_EQ(ReadAll(path), Fixture("empty.txt"));
}

TEST_F(ExportCommandTest, OverwriteQuestionIsInformationWithNoAsDefault) {
    QFile(Path(QStringLiteral("scan.txt"))).open(QIODevice::WriteOnly);
    bool noIsDefault = false;
    WhenModal<QMessageBox>([&noIsDefault](QMessageBox* box) {
        noIsDefault =
            static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No) &&
            box->icon() == QMessageBox::Information;
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(Export(Path(QStringLiteral("scan.txt"))));
    EXPECT_TRUE(noIsDefault);
}

TEST_F(ExportCommandTest, UncreatableFileIsReportedAndNothingIsWritten) {
    QString message;
    QString caption;
    AnswerMessage(QMessageBox::Ok, &message, &caption);
    const QString missing = Path(QStringLiteral("no-such-folder/scan"));
    EXPECT_FALSE(Export(missing));
    EXPECT_EQ(
        message,
        QStringLiteral("Cannot create file \"%1.txt\". No such file or directory").arg(missing));
    EXPECT_EQ(caption, QStringLiteral("Vantor IP Scanner"));
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
}

TEST_F(ExportCommandTest, SpecialTargetsAreRefusedAndKept) {
    const QString folder = Path(QStringLiteral("out.txt"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString pipe = Path(QStringLiteral("pipe.txt"));
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);

    const struct {
        QString typed;
        QString target;
        const char* reason;
    } cases[] = {{Path(QStringLiteral("out")), folder, "Is a directory"},
                 {Path(QStringLiteral("pipe")), pipe, "Not a regular file"}};
    for (const auto& c : cases) {
        QString message;
        // Yes to the overwrite question, then the error box that follows it.
        WhenModal<QMessageBox>([&message](QMessageBox* question) {
            question->button(QMessageBox::Yes)->click();
            AnswerMessage(QMessageBox::Ok, &message);
        });
        EXPECT_FALSE(Export(c.typed));
        EXPECT_EQ(message, QStringLiteral("Cannot create file \"%1\". %2").arg(c.target, c.reason));
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    struct stat info {};
    ASSERT_EQ(stat(pipe.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(
        QDir(dir_.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
        2);
}

// The window's export goes through the command line's writer: another
// user's link in a sticky folder everyone may write to is refused, whatever
// fs.protected_symlinks says, and what it points at is kept.
TEST_F(ExportCommandTest, OtherUsersLinkInASharedFolderIsRefused) {
    const QByteArray shared = QFile::encodeName(Path(QStringLiteral("shared")));
    const QByteArray victim = QFile::encodeName(Path(QStringLiteral("victim.txt")));
    const QString link = Path(QStringLiteral("shared/scan.txt"));
    ASSERT_EQ(::mkdir(shared.constData(), 0755), 0);
    ASSERT_EQ(::chmod(shared.constData(), 01777), 0);
    QFile file(QString::fromLocal8Bit(victim));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("victim") == 6);
    file.close();
    ASSERT_EQ(::symlink(victim.constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 1001, 1001), 0);

    const auto error = WriteExportFile(link, model_, {}, {});
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(link)) &&
                error->contains(QStringLiteral("another user")))
        << error->toStdString();
    EXPECT_EQ(ReadAll(QString::fromLocal8Bit(victim)), "victim");
}

// Host names may carry C1 controls and line separators: the exported file
// holds U+FFFD in their place, in the text form and in CSV. They sit inside the
// name: CSV trims a cell's blanks, and U+0085 counts as one at its ends.
TEST_F(ExportCommandTest, C1ControlsAndSeparatorsAreReplacedInTheFile) {
    AddRow(model_, {QStringLiteral("10.0.0.1"), QStringLiteral("W\u009b2J"),
                    QStringLiteral("H\u2028I\u0085J")});
    const QString text = Path(QStringLiteral("scan.txt"));
    const QString csv = Path(QStringLiteral("scan.csv"));
    ASSERT_EQ(WriteExportFile(text, model_, {}, {}), std::nullopt);
    ASSERT_EQ(WriteCsvFile(csv, model_), std::nullopt);
    for (const QString& path : {text, csv}) {
        const QString written = QString::fromUtf8(ReadAll(path));
        EXPECT_TRUE(written.contains(QStringLiteral("W\uFFFD2J")) &&
                    written.contains(QStringLiteral("H\uFFFDI\uFFFDJ")))
            << written.toStdString();
    }
}

// While hosts are identified beyond NetBIOS, the dialog's filter chooses CSV,
// the command line's form, with the Vendor and Answer columns.
TEST_F(ExportCommandTest, CsvFilterWritesTheCommandLinesCsv) {
    vantor::settings::OptionsSetting.ExtendedHostInfo = true;
    AddRow(model_, {QStringLiteral("10.0.0.1"), QStringLiteral("WORKGROUP"), QStringLiteral("PC"),
                    QStringLiteral("N/A"), QStringLiteral("00-0C-29-12-34-56"),
                    QStringLiteral("22,80"), QStringLiteral("VMware, Inc.")});
    model_.AddResultRow(QStringLiteral("10.0.0.2"), vantor::engine::kMarkArpOnly);
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"scan", "scan.csv"}, {"scan.txt", "scan.txt.csv"}, {"b.csv", "b.csv"}};
    for (const auto& c : cases) {
        WhenModal<QFileDialog>([&c, this](QFileDialog* dialog) {
            EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("Text files (*.txt)"),
                                                          QStringLiteral("CSV files (*.csv)")}));
            dialog->selectNameFilter(QStringLiteral("CSV files (*.csv)"));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(Path(QString::fromLatin1(c.typed)));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        ASSERT_TRUE(ExportResults(nullptr, dialog_, model_, {}, {})) << c.typed;
        QFile file(Path(QString::fromLatin1(c.written)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written;
        EXPECT_EQ(file.readAll(),
                  QByteArray("IP Address,Reply,WorkGroup Name,Host Name,Label,User,MAC Address,"
                             "Port,Vendor,Answer,Kind,Model\r\n"
                             "10.0.0.1,yes,WORKGROUP,PC,,N/A,00-0C-29-12-34-56,\"22,80\","
                             "\"VMware, Inc.\",echo,,\r\n"
                             "10.0.0.2,no,,,,,,,,arp,,\r\n"));
    }
    vantor::settings::OptionsSetting.ExtendedHostInfo = false;
}
