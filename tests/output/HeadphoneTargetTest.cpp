/*
 * Checks that HeadphoneTarget::parse turns text into a kind and an output name, and that text()
 * writes the target back in a form that parses to an equal target. Empty text and "none" both give
 * Kind::none, which is written as "none"; "split" gives Kind::split, and any other text becomes
 * the output name.
 */
#include "output/HeadphoneTarget.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

TEST(HeadphoneTargetTest, TextRoundTrips) {
    using Kind = HeadphoneTarget::Kind;
    const struct {
        const char* text;
        Kind kind;
        const char* output;
        // A null written value means text() must return the input text unchanged, as the device
        // and port names below do.
        const char* written;
    } cases[] = {
        {"", Kind::none, "", "none"},
        {"none", Kind::none, "", "none"},
        {"split", Kind::split, "", "split"},
        {"padloom-phones", Kind::output, "padloom-phones", "padloom-phones"},
        {"alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo", Kind::output,
         "alsa_output.usb-Focusrite_Scarlett_2i2-00.analog-stereo", nullptr},
        {"system:playback_3", Kind::output, "system:playback_3", nullptr},
    };
    for (const auto& c : cases) {
        const HeadphoneTarget target = HeadphoneTarget::parse(c.text);
        EXPECT_EQ(target.kind, c.kind) << c.text;
        EXPECT_EQ(target.output, c.output) << c.text;
        EXPECT_EQ(target.text(), c.written ? c.written : c.text) << c.text;
        EXPECT_EQ(HeadphoneTarget::parse(target.text()), target) << c.text;
    }
}

} // namespace
} // namespace padloom
