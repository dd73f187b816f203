#pragma once

// What the kernel says about this process's threads. A test waits on these
// instead of sleeping: a thread that has returned leaves /proc/self/task at
// once (it is reaped without a join), and a thread blocked on a lock, a
// condition variable or a socket shows the state "S".

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantor::test {

// The number of threads of this process that have not yet returned.
inline int LiveThreadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        static_cast<void>(entry);
        ++count;
    }
    return count;
}

// True while the thread (a kernel thread id, see gettid) sleeps in the kernel.
inline bool IsThreadAsleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses and may hold
    // blanks and parentheses itself.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace vantor::test
