// The two demo tracks: their length, peak, fade and beat grid, and the same samples every time.
#include "tracks/DemoTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace padloom {
namespace {

struct DemoCase {
    const char* name;
    DemoTracks::Demo (*make)();
    const char* title;
    const char* artist;
    std::int64_t frames;
    double bpm;
};

class Demos : public ::testing::TestWithParam<DemoCase> {};

float loudest(const TrackBuffer& b, std::int64_t from, std::int64_t to) {
    float m = 0;
    for (std::int64_t i = from; i < to; ++i) m = std::max({m, std::fabs(b.left[i]), std::fabs(b.right[i])});
    return m;
}

TEST_P(Demos, HaveTheirLengthPeakFadeAndBeatGrid) {
    const DemoCase& c = GetParam();
    const auto demo = c.make();
    const TrackBuffer& b = *demo.buffer;
    EXPECT_EQ(demo.title, c.title);
    EXPECT_EQ(demo.artist, c.artist);
    EXPECT_EQ(b.sampleRate, 44100);
    ASSERT_EQ(b.frames(), c.frames);
    EXPECT_EQ(b.ref->frames, c.frames);

    const std::int64_t fade = 13230;
    EXPECT_FLOAT_EQ(loudest(b, 0, c.frames - fade), 0.89f);
    // Over the last 0.3 s the level falls linearly to 1/13230 of a sample's value.
    const std::int64_t last = c.frames - 1;
    EXPECT_LE(std::fabs(b.left[last]), 0.89f / fade * 1.0001f);
    for (std::int64_t i = c.frames - fade; i < c.frames; ++i) {
        const float limit = 0.89f * static_cast<float>(c.frames - i) / fade * 1.0001f;
        ASSERT_LE(std::fabs(b.left[i]), limit) << i;
        ASSERT_LE(std::fabs(b.right[i]), limit) << i;
    }
    // Both sides carry sound all the way through the bars.
    for (std::int64_t second = 0; second + 2 < c.frames / 44100; ++second)
        ASSERT_GT(loudest(b, second * 44100, (second + 1) * 44100), 0.01f) << second;
    EXPECT_NE(std::memcmp(b.left, b.right, sizeof(float) * 44100 * 10), 0);

    ASSERT_TRUE(demo.wave->bpm);
    EXPECT_EQ(*demo.wave->bpm, c.bpm);
    EXPECT_EQ(demo.wave->firstBeat, 0.0);
    EXPECT_EQ(demo.wave->duration, static_cast<double>(c.frames) / 44100);
}

TEST_P(Demos, AreTheSameEveryTime) {
    const DemoCase& c = GetParam();
    const auto a = c.make();
    const auto b = c.make();
    ASSERT_EQ(a.buffer->frames(), b.buffer->frames());
    const auto bytes = sizeof(float) * static_cast<std::size_t>(a.buffer->frames());
    EXPECT_EQ(std::memcmp(a.buffer->left, b.buffer->left, bytes), 0);
    EXPECT_EQ(std::memcmp(a.buffer->right, b.buffer->right, bytes), 0);
    EXPECT_EQ(a.wave->low, b.wave->low);
    EXPECT_EQ(a.wave->gain, b.wave->gain);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, Demos,
    ::testing::Values(DemoCase{"NightDrive", &DemoTracks::nightDrive, "Night Drive",
                               "Padloom Demo · House", 3480343, 124},
                      DemoCase{"ScratchTool", &DemoTracks::scratchTool, "Scratch Tool",
                               "Padloom Demo · Breaks", 3090150, 126}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace padloom
