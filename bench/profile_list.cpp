// Saving and loading a custom address list of 65,536 entries through the
// profile writer: a fresh file, the same file saved again over itself (every
// key replaced in place), and a list section followed by another section so
// that every new key is inserted in the middle of the file.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "platform/Profile.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 65536;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString AddressOf(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

double SaveList(const QString& path) {
    const auto start = Clock::now();
    vantor::platform::ProfileFile file(path);
    file.WriteInteger("IP List", "Count", kEntries);
    for (int i = 1; i <= kEntries; ++i) {
        file.WriteString("IP List", QString::number(i), AddressOf(i));
    }
    if (!file.Save()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(path));
    }
    return MillisecondsSince(start);
}

double LoadList(const QString& path) {
    const auto start = Clock::now();
    const vantor::platform::ProfileFile file(path);
    const int count = file.ReadInteger("IP List", "Count", 0);
    int found = 0;
    for (int i = 1; i <= count; ++i) {
        found += file.ReadString("IP List", QString::number(i), "0.0.0.0") == AddressOf(i) ? 1 : 0;
    }
    if (found != kEntries) {
        std::fprintf(stderr, "read back %d of %d entries\n", found, kEntries);
    }
    return MillisecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh.lst");
    const double firstSave = SaveList(fresh);
    const double resave = SaveList(fresh);
    const double load = LoadList(fresh);

    const QString middle = dir.filePath("middle.lst");
    QFile seed(middle);
    if (seed.open(QIODevice::WriteOnly)) {
        seed.write("[IP List]\r\nCount=0\r\n\r\n[Other]\r\nkept=1\r\n");
        seed.close();
    }
    const double middleSave = SaveList(middle);

    std::printf("profile list of %d entries (%lld bytes)\n", kEntries,
                static_cast<long long>(QFile(fresh).size()));
    std::printf("  save to a new file          %8.1f ms\n", firstSave);
    std::printf("  save over the same file     %8.1f ms\n", resave);
    std::printf("  save with a later section   %8.1f ms\n", middleSave);
    std::printf("  load and look up each key   %8.1f ms\n", load);
    return 0;
}
