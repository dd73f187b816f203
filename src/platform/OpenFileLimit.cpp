#include "OpenFileLimit.h"

#include <sys/resource.h>

#include <QFile>

namespace vantor::platform {
namespace {

// The kernel refuses any limit above fs.nr_open, "unlimited" included.
rlim_t KernelDescriptorCeiling() {
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    bool ok = false;
    const qulonglong value =
        file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toULongLong(&ok) : 0;
    return ok && value > 0 ? static_cast<rlim_t>(value) : rlim_t{1024 * 1024};
}

}  // namespace

long RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    const rlim_t wanted =
        limit.rlim_max == RLIM_INFINITY ? KernelDescriptorCeiling() : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
        return static_cast<long>(limit.rlim_cur);
    }
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        return static_cast<long>(wanted);
    }
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace vantor::platform
