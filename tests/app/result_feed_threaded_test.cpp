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

// Workers feed the list the way a sweep does: each address's row and its mark
// are posted without waiting, the mark finding its row by address; each
// worker's last step waits for the main thread, and by then every row and
// mark that worker posted must be in the list.
TEST(ResultFeed, PostedRowsAndMarksReachTheListInOrderBeforeTheWorkersLastStep) {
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
    const auto addressOf = [](int w, int i) {
        return engine::IntToIP(0x0A000000u + static_cast<quint32>(w * kPerWorker + i));
    };
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i) {
                const QString address = addressOf(w, i);
                platform::PostToMainThread(
                    [&model, address] { model.AddResultRow(address, engine::kMarkNoReply); });
                platform::PostToMainThread([&model, &failures, address] {
                    const int found = model.FindResultRow(address);
                    if (found < 0) {
                        ++failures;  // the mark came before its row
                        return;
                    }
                    model.SetRowMark(found, engine::kMarkReplied);
                });
            }
            platform::RunOnMainThread([&] {
                for (int i = 0; i < kPerWorker; ++i) {
                    const int row = model.FindResultRow(addressOf(w, i));
                    if (row < 0 || model.RowMark(row) != engine::kMarkReplied) {
                        ++failures;
                    }
                }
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
    // Each worker's rows keep the order it posted them in.
    std::vector<int> lastRowOf(kWorkers, -1);
    for (int row = 0; row < kTotal; ++row) {
        ASSERT_EQ(model.RowMark(row), engine::kMarkReplied) << row;
        const quint32 offset = engine::IPToInt(model.RowAddress(row)) - 0x0A000000u;
        const int w = static_cast<int>(offset) / kPerWorker;
        ASSERT_GT(static_cast<int>(offset) % kPerWorker, lastRowOf[w]) << row;
        lastRowOf[w] = static_cast<int>(offset) % kPerWorker;
    }
    // One insert per row would be kTotal; batches arrive once per frame.
    EXPECT_LT(inserted.count(), kTotal / 10);
    EXPECT_GE(inserted.count(), 1);
}

}  // namespace
}  // namespace vantor::app
