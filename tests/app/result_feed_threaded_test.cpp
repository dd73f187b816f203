#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "app/ResultModel.h"
#include "app/ui/ResultView.h"
#include "engine/IpAddress.h"
#include "platform/MainThread.h"

namespace vantor::app {
namespace {

// Workers feed the list the way a sweep does: each address is added through
// one hand-off and marked through another that finds its row by address.
TEST(ResultFeed, WorkersFloodingTheListReachTheViewInFewInserts) {
    constexpr int kWorkers = 8;
    constexpr int kPerWorker = 2000;
    constexpr int kTotal = kWorkers * kPerWorker;
    ResultModel model;
    // Not shown: the raster painter's own worker threads are no part of this.
    ResultView view(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    QEventLoop loop;
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i) {
                const QString address =
                    engine::IntToIP(0x0A000000u + static_cast<quint32>(w * kPerWorker + i));
                int row = -1;
                platform::RunOnMainThread(
                    [&] { row = model.AddResultRow(address, engine::kMarkNoReply); });
                platform::RunOnMainThread([&] {
                    const int found = model.FindResultRow(address);
                    if (found != row) {
                        ++failures;
                    }
                    model.SetRowMark(found, engine::kMarkReplied);
                });
            }
            platform::RunOnMainThread([&] {
                if (++finished == kWorkers) {
                    loop.quit();
                }
            });
        });
    }
    QTimer::singleShot(std::chrono::seconds(120), &loop, &QEventLoop::quit);
    loop.exec();
    const bool done = finished.load() == kWorkers;
    if (!done) {
        platform::CloseMainThread();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    platform::ReopenMainThread();
    ASSERT_TRUE(done);
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model()->rowCount() == kTotal; }, 2000));
    EXPECT_EQ(model.RowCount(), kTotal);
    for (int row = 0; row < kTotal; ++row) {
        ASSERT_EQ(model.RowMark(row), engine::kMarkReplied) << row;
    }
    // One insert per row would be kTotal; batches arrive once per frame.
    EXPECT_LT(inserted.count(), kTotal / 10);
    EXPECT_GE(inserted.count(), 1);
}

}  // namespace
}  // namespace vantor::app
