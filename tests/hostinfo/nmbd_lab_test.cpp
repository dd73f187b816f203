#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "engine/IpAddress.h"
#include "helpers/RowsAndDisplay.h"
#include "hostinfo/Nbtstat.h"
#include "settings/Global.h"
#include "support/Lab.h"
#include "support/NbtLab.h"

using namespace vantor;

namespace {

QStringList Cells(const test::NodeStatusReport& report) {
    return {QString::fromStdString(report.workGroup), QString::fromStdString(report.hostName),
            QString::fromStdString(report.user), QString::fromStdString(report.mac)};
}

TEST(NmblookupReport, ReadsTheNameTable) {
    const std::string output =
        "Looking up status of 10.200.0.10\n"
        "\tLABPC1          <00> -         B <ACTIVE> \n"
        "\tLABPC1          <03> -         B <ACTIVE> \n"
        "\tLABPC1          <20> -         B <ACTIVE> \n"
        "\tLABGRP1         <00> - <GROUP> B <ACTIVE> \n"
        "\tLABGRP1         <1e> - <GROUP> B <ACTIVE> \n"
        "\tDAVE            <03> -         B <ACTIVE> \n"
        "\n\tMAC Address = 00-00-00-00-00-00\n\n";
    const test::NodeStatusReport report = test::ParseNmblookupReport(output);
    EXPECT_EQ(report.workGroup, "LABGRP1        ");
    EXPECT_EQ(report.hostName, "LABPC1         ");
    EXPECT_EQ(report.user, "DAVE           ");
    EXPECT_EQ(report.mac, "00-00-00-00-00-00");
}

// The scanner sits on the lab subnet (10.200.0.1/24, its first adapter):
// two hosts there run nmbd, one runs nothing on port 137; a host on the far
// subnet is known only by name; one row never replied.
TEST(NmbdLab, PassFillsRowsAsTheNameServiceReportsThem) {
    test::Lab lab;
    test::NbtLab netbios(lab);
    const test::LabHost& first = lab.AddHost();
    const test::LabHost& second = lab.AddHost();
    const test::LabHost& mute = lab.AddHost();
    const test::LabHost& far = lab.AddFarHost();
    netbios.StartNmbd(first, "LABPC1", "LABGRP1");
    netbios.StartNmbd(second, "LABPC2", "LABGRP2");
    const test::NodeStatusReport firstReport = netbios.Lookup(first.address);
    const test::NodeStatusReport secondReport = netbios.Lookup(second.address);
    test::ScopedResolverFiles names(far.address + " far-host.lab\n", "nameserver 127.0.0.1\n");

    test::MemoryRows rows;
    test::RecordingDisplay display;
    for (const auto* host : {&first, &second, &mute, &far}) {
        rows.AddResultRow(QString::fromStdString(host->address), engine::kMarkReplied);
    }
    const QString silent = QString::fromStdString(test::Lab::SilentAddress());
    rows.AddResultRow(silent, engine::kMarkNoReply);
    settings::OptionsSetting.ScanPort = false;
    {
        hostinfo::TNbt nbt;
        nbt.SetListView(&rows);
        nbt.SetDisplay(&display);
        nbt.SetLocalIP(test::Lab::kScannerAddress);
        nbt.StartHostInfo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return display.finishedCount == 1; }, 10000));
        ASSERT_TRUE(nbt.WaitForHostInfo(std::chrono::seconds(10)));
    }

    EXPECT_EQ(rows.InfoCells(QString::fromStdString(first.address)), Cells(firstReport));
    EXPECT_EQ(rows.InfoCells(QString::fromStdString(second.address)), Cells(secondReport));
    EXPECT_EQ(Cells(firstReport), QStringList({"LABGRP1        ", "LABPC1         ",
                                               "LABPC1         ", "00-00-00-00-00-00"}));
    EXPECT_EQ(rows.InfoCells(QString::fromStdString(mute.address)),
              QStringList({"N/A", "N/A", "N/A", "N/A"}));
    EXPECT_EQ(rows.InfoCells(QString::fromStdString(far.address)),
              QStringList({"N/A", "far-host.lab", "N/A", "N/A"}));
    EXPECT_EQ(rows.InfoCells(silent), QStringList({"N/S", "N/S", "N/S", "N/S"}));
}

}  // namespace
