// Entry point of every test program. Each test process first leaves the
// machine's network for a private namespace, so no test can send anything to
// a real interface, then starts a QApplication (offscreen platform) so that
// widget, model and socket-notifier tests all share one event loop. The data
// folder (XDG_DATA_HOME, where the scan history lives) is a fresh one for
// the program and the programs it starts, so no test sees the user's history.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "PrivateNetwork.h"

int main(int argc, char** argv) {
    const std::string error = vantor::test::EnterPrivateNetwork();
    if (!error.empty()) {
        std::fprintf(stderr, "cannot isolate the test from the network: %s\n", error.c_str());
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QTemporaryDir dataHome;
    if (!dataHome.isValid()) {
        std::fprintf(stderr, "cannot make a data folder for the test\n");
        return 2;
    }
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
