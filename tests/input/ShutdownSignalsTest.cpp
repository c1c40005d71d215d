#include "input/ShutdownSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>

namespace padloom {
namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(ShutdownSignals, ASignalBecomesAReadableDescriptor) {
    ASSERT_TRUE(ShutdownSignals::install());
    ASSERT_GE(ShutdownSignals::fd(), 0);
    EXPECT_TRUE(ShutdownSignals::install()); // a second install changes nothing
    EXPECT_FALSE(readable(ShutdownSignals::fd()));
    EXPECT_EQ(ShutdownSignals::take(), 0);

    std::raise(SIGTERM);
    EXPECT_TRUE(readable(ShutdownSignals::fd()));
    EXPECT_EQ(ShutdownSignals::take(), SIGTERM);
    EXPECT_FALSE(readable(ShutdownSignals::fd()));

    std::raise(SIGINT); // taken signals do not count as pending
    EXPECT_EQ(ShutdownSignals::take(), SIGINT);
}

TEST(ShutdownSignalsDeathTest, ASecondSignalBeforeTheFirstIsTakenEndsTheProcess) {
    EXPECT_EXIT(
        {
            ShutdownSignals::install();
            std::raise(SIGINT);
            std::raise(SIGINT); // the main loop is stuck: the user insists
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

} // namespace
} // namespace padloom
