#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace padloom {
namespace {

// The shipped udev rule must open touchpads and nothing else: every rule line that grants
// access is conditioned on udev's touchpad classification, and none widens access through a
// mode, an owner or a group (the input group would expose keyboards).
TEST(TouchpadAccessRule, GrantsAccessToTouchpadsOnly) {
    std::ifstream in(PADLOOM_SOURCE_DIR "/resources/udev/70-padloom-touchpad.rules");
    ASSERT_TRUE(in);
    std::vector<std::string> granting;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        EXPECT_EQ(line.find("MODE"), std::string::npos) << line;
        EXPECT_EQ(line.find("GROUP"), std::string::npos) << line;
        EXPECT_EQ(line.find("OWNER"), std::string::npos) << line;
        if (line.find("uaccess") != std::string::npos) granting.push_back(line);
    }
    ASSERT_EQ(granting.size(), 1u);
    EXPECT_NE(granting[0].find("ENV{ID_INPUT_TOUCHPAD}==\"1\""), std::string::npos);
    EXPECT_NE(granting[0].find("ENV{ID_INPUT_KEYBOARD}!=\"1\""), std::string::npos);
    EXPECT_NE(granting[0].find("TAG+=\"uaccess\""), std::string::npos);
}

} // namespace
} // namespace padloom
