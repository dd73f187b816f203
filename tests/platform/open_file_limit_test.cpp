#include "platform/OpenFileLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace vantor::platform {
namespace {

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_NE(saved.rlim_max, RLIM_INFINITY);
    ASSERT_GT(saved.rlim_max, 256u);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    const long raised = RaiseOpenFileLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(now.rlim_max, saved.rlim_max);
    EXPECT_EQ(raised, static_cast<long>(saved.rlim_max));
}

}  // namespace
}  // namespace vantor::platform
