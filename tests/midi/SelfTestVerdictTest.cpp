// The self-test verdict: only the exact messages in order pass, and how a received line reads.
#include "midi/SelfTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace padloom::midi {
namespace {

using Words = std::vector<std::uint32_t>;

// The first case is the exact sequence, and each later case changes one thing: the source, the
// words present, an extra word, their order or one value. A pass therefore needs a connected
// source and exactly these four words in this order. The second case shows that bits above the low
// 24 (the 0x20 prefix) do not count against a pass.
TEST(SelfTestVerdictTest, OnlyTheExactMessagesInOrderPass) {
    struct Case {
        const char* what;
        bool connected;
        Words words;
        bool pass;
    } cases[] = {
        {"exact", true, {0x900B7F, 0xB11440, 0xB13400, 0xB0223D}, true},
        {"packet type bits above the message are ignored",
         true,
         {0x20900B7F, 0x20B11440, 0x20B13400, 0x20B0223D},
         true},
        {"source never connected", false, {0x900B7F, 0xB11440, 0xB13400, 0xB0223D}, false},
        {"nothing arrived", true, {}, false},
        {"one missing", true, {0x900B7F, 0xB11440, 0xB0223D}, false},
        {"one extra from another copy",
         true,
         {0x900B7F, 0xB11440, 0xB13400, 0xB0223D, 0x910B7F},
         false},
        {"out of order", true, {0x900B7F, 0xB13400, 0xB11440, 0xB0223D}, false},
        {"altered value", true, {0x900B7F, 0xB11440, 0xB13401, 0xB0223D}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selfTestPassed(c.connected, c.words), c.pass) << c.what;
}

// Each word is printed after the prefix as six upper-case hex digits, separated by single spaces.
TEST(SelfTestVerdictTest, ReceivedLineShowsLow24BitsInUpperCaseHex) {
    EXPECT_EQ(receivedLine({0x900B7F, 0xB11440, 0xB13400, 0xB0223D}),
              "received: 900B7F B11440 B13400 B0223D");
    // The high bits are dropped, so 0x20800B00 prints as 800B00, and short values are zero-padded,
    // so 0x0A0B0C keeps its leading 0.
    EXPECT_EQ(receivedLine({0x20800B00, 0x0A0B0C}), "received: 800B00 0A0B0C");
    // An empty list still gives the prefix with its trailing space.
    EXPECT_EQ(receivedLine({}), "received: ");
}

} // namespace
} // namespace padloom::midi
