// Entry point of every test program. Each test process first leaves the
// machine's network for a private namespace, so no test can send anything to
// a real interface, then starts a QApplication (offscreen platform) so that
// widget, model and socket-notifier tests all share one event loop.

#include <gtest/gtest.h>

#include <QApplication>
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
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
