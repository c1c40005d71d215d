// The shutdown run when exit() ends the program from inside the event loop, and only then.
#include "app/OrderlyExit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace padloom {
namespace {

TEST(OrderlyExitDeathTest, ExitFromInsideRunsTheShutdownOnce) {
    EXPECT_EXIT(
        {
            const OrderlyExit guard([] { std::fputs("stream closed\n", stderr); });
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "^stream closed\n$");
}

TEST(OrderlyExitDeathTest, AGuardGoneBeforeExitRunsNothing) {
    EXPECT_EXIT(
        {
            { const OrderlyExit returned([] { std::fputs("closed twice\n", stderr); }); }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
} // namespace padloom
