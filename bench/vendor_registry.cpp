// Time to read Debian's IEEE registry (ieee-data) on first use: the Vendor
// column's one-off cost, paid by the first host whose hardware address is
// known. Each run reads the files anew into a fresh registry.
//
//   build/bench/bench_vendor_registry [RUNS]      (default 5)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "hostinfo/VendorRegistry.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> times;
    std::size_t blocks = 0;
    QString vendor;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const vantor::hostinfo::VendorRegistry registry;
        vendor = registry.VendorOfText(QStringLiteral("00-0C-29-3A-5B-7C"));
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        blocks = registry.BlockCount();
    }
    std::sort(times.begin(), times.end());
    std::printf("IEEE registry from %s: %zu blocks; 00-0C-29 is \"%s\"\n",
                qPrintable(vantor::hostinfo::kIeeeDataFolder), blocks, qPrintable(vendor));
    std::printf(
        "first use: median %.1f ms (min %.1f, max %.1f, %d runs; goal: well under 100 ms)\n",
        times[times.size() / 2], times.front(), times.back(), runs);
    return blocks == 0 ? 1 : 0;
}
