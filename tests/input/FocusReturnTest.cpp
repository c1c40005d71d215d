#include "input/FocusReturn.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace padloom {
namespace {

class FakeDesktop : public FocusDesktop {
  public:
    std::optional<Window> activeWindow() override { return active; }
    std::optional<std::int64_t> processOf(Window w) override {
        const auto it = owners.find(w);
        if (it == owners.end()) return std::nullopt;
        return it->second;
    }
    void activate(Window w) override { activated.push_back(w); }

    std::optional<Window> active;
    std::map<Window, std::int64_t> owners;
    std::vector<Window> activated;
};

constexpr std::int64_t kSelf = 500;

class FocusReturnTest : public ::testing::Test {
  protected:
    FocusReturnTest() { desktop.owners = {{0x100, 42}, {0x200, kSelf}, {0x300, 77}}; }
    FakeDesktop desktop;
    test::QueueExecutor executor;
    FocusReturn focus{desktop, executor, kSelf};
};

TEST_F(FocusReturnTest, RemembersAnotherApplicationAndKeepsItWhenAlreadyInFront) {
    struct Step {
        std::optional<FocusDesktop::Window> active;
        std::optional<FocusDesktop::Window> remembered;
    };
    const Step steps[] = {
        {0x100, 0x100},               // another program in front: remembered
        {0x200, 0x100},               // this program already in front: kept
        {0x300, 0x300},               // a third program: replaces it
        {0x999, 0x999},               // a window that names no process is someone else's
        {std::nullopt, std::nullopt}, // nothing active: forgotten
    };
    for (const auto& s : steps) {
        desktop.active = s.active;
        focus.remember();
        EXPECT_EQ(focus.returnTo(), s.remembered);
    }
}

TEST_F(FocusReturnTest, HandsBackAfterTheCurrentChangeOnlyWhenThisProgramIsActive) {
    desktop.active = 0x100;
    focus.remember();
    focus.padModeEnded(false); // another program already took focus: nothing to give back
    EXPECT_EQ(focus.returnTo(), 0x100u);
    EXPECT_EQ(executor.drain(), 0);

    focus.padModeEnded(true);
    EXPECT_FALSE(focus.returnTo());
    EXPECT_TRUE(desktop.activated.empty()); // scheduled, not done inside the change
    EXPECT_EQ(executor.drain(), 1);
    EXPECT_EQ(desktop.activated, std::vector<FocusDesktop::Window>{0x100});

    focus.padModeEnded(true); // nothing remembered any more
    EXPECT_EQ(executor.drain(), 0);
}

} // namespace
} // namespace padloom
