// What a recording holds: the rendered master sample for sample, its length, its tags; read
// back with libsndfile and with FFmpeg (the player's decoder).
#include "RecordHarness.h"

#include "support/RecordingReader.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace padloom {
namespace {

using namespace test;

struct FormatCase {
    RecordingFormat format;
    const char* name;
};

class RecordedFileTest : public testing::TestWithParam<FormatCase> {};

TEST_P(RecordedFileTest, HoldsTheRenderedMasterSampleForSample) {
    const RecordingFormat format = GetParam().format;
    const auto folder = freshFolder(std::string("exact-") + GetParam().name);
    auto a = noise(8, 1), b = noise(8, 2);
    RecordHarness h;
    DeckDriver(h.mixer.deck(0)).load(a.get());
    DeckDriver(h.mixer.deck(1)).load(b.get());
    DeckDriver(h.mixer.deck(0)).play(true);
    DeckDriver(h.mixer.deck(1)).play(true);
    h.mixer.master().gain.store(1.2f); // loud enough that the clipper works on the peaks

    Recorder recorder(h.tap, {});
    std::string error;
    ASSERT_TRUE(recorder.start({folder, format, kRecordRate, startTime()}, error)) << error;
    const int frames = static_cast<int>(kRecordRate * 5) + 77; // not a whole block
    h.render(frames, 240);
    recorder.stop();
    recorder.waitFinished();

    const Recorder::Status status = recorder.status();
    EXPECT_EQ(status.stopReason, "");
    EXPECT_EQ(status.path.filename().string(), std::string("Padloom 2026-12-17 21-04-33.") + format.extension());
    const Decoded d = decodeRecording(status.path);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.rate, 48000);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.bits, format.bits);
    EXPECT_EQ(d.title, "Padloom mix");
    EXPECT_EQ(d.date, "2026-12-17");
    ASSERT_EQ(d.frames(), static_cast<std::size_t>(frames));
    EXPECT_EQ(d.headerFrames, frames) << "the header's length is final";
    EXPECT_NEAR(status.seconds, frames / kRecordRate, 1e-9);
    EXPECT_EQ(status.bytes, std::filesystem::file_size(status.path));
    std::size_t off = 0;
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < d.frames(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float x = (c == 0 ? h.left : h.right)[i];
            const std::int64_t miss = std::llabs(d.samples[2 * i + static_cast<std::size_t>(c)] - expectedSample(x, format.bits));
            worst = std::max(worst, miss);
            if (miss > 1) ++off;
        }
    }
    EXPECT_EQ(off, 0u) << "samples more than one step off; worst " << worst;

    // FFmpeg, the decoder players use, reads the same length and the title.
    const LoadedTrack loaded = TrackLoader::load(status.path);
    ASSERT_TRUE(loaded.buffer);
    EXPECT_EQ(loaded.buffer->frames(), frames);
    EXPECT_EQ(loaded.title, "Padloom mix");
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordedFileTest,
                         testing::Values(FormatCase{{RecordingFormat::Container::flac, 24}, "flac24"},
                                         FormatCase{{RecordingFormat::Container::flac, 16}, "flac16"},
                                         FormatCase{{RecordingFormat::Container::wav, 24}, "wav24"},
                                         FormatCase{{RecordingFormat::Container::wav, 16}, "wav16"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording never replaces a file: the same second again gets the next free name.
TEST(RecordedFileNames, NeverOverwriteAnExistingFile) {
    const auto folder = freshFolder("names");
    const struct {
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {{}, "Padloom 2026-12-17 21-04-33.flac"},
        {{"Padloom 2026-12-17 21-04-33.flac"}, "Padloom 2026-12-17 21-04-33 (2).flac"},
        {{"Padloom 2026-12-17 21-04-33.flac", "Padloom 2026-12-17 21-04-33 (2).flac"},
         "Padloom 2026-12-17 21-04-33 (3).flac"},
        {{"Padloom 2026-12-17 21-04-33.wav"}, "Padloom 2026-12-17 21-04-33.flac"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& name : c.existing) std::ofstream(folder / name) << "keep me";
        RecordHarness h;
        Recorder recorder(h.tap, {});
        std::string error;
        ASSERT_TRUE(recorder.start({folder, {}, kRecordRate, startTime()}, error)) << error;
        h.render(4800);
        recorder.stop();
        recorder.waitFinished();
        EXPECT_EQ(recorder.status().path.filename().string(), c.expected);
        for (const auto& name : c.existing) {
            std::ifstream in(folder / name);
            std::string text;
            std::getline(in, text);
            EXPECT_EQ(text, "keep me") << name << " was touched";
        }
    }
}

} // namespace
} // namespace padloom
