#include "app/StateTrace.h"
#include "support/FeedbackMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace padloom {
namespace {

using namespace FeedbackMap;
using Lines = std::vector<std::string>;

TEST(RemoteTraceTest, NamesEachFedBackPlaySyncAndLoopChange) {
    using Remote = std::array<bool, 3>; // playing, sync, loop
    struct Case {
        std::optional<Remote> before, after;
        Lines lines;
    };
    const Case cases[] = {
        {std::nullopt, Remote{false, false, false},
         {"remote deck 1 paused", "remote deck 1 sync off", "remote deck 1 loop off"}},
        {Remote{false, false, false}, Remote{true, false, false}, {"remote deck 1 playing"}},
        {Remote{true, false, false}, Remote{true, true, false}, {"remote deck 1 sync on"}},
        {Remote{true, true, false}, Remote{false, true, true},
         {"remote deck 1 paused", "remote deck 1 loop on"}},
        {Remote{true, true, true}, Remote{true, true, true}, {}},
        {Remote{true, true, true}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        StateTrace::Look before, after;
        before.remote[0] = c.before;
        after.remote[0] = c.after;
        EXPECT_EQ(StateTrace::changes(before, after), c.lines);
    }
}

TEST(RemoteTraceTest, ALookTakesTheModelsFeedbackOnlyOnceItArrived) {
    auto model = AppModel::create();
    model->setControllerMode(true);
    EXPECT_FALSE(StateTrace::look(*model).remote[1]);
    model->feedback(test::stateNote(1, kSyncNote, true));
    const auto look = StateTrace::look(*model);
    EXPECT_FALSE(look.remote[0]);
    ASSERT_TRUE(look.remote[1]);
    EXPECT_EQ(*look.remote[1], (std::array<bool, 3>{false, true, false}));
}

} // namespace
} // namespace padloom
