// Loading that hands the track out once its first second is decoded, and the memory budget.
#include "TrackFixtures.h"

#include "tracks/Analyzer.h"
#include "tracks/MemoryBudget.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace padloom {
namespace {

using test::TempDir;

// A 330 Hz tone under pink noise, 44.1 kHz stereo, tagged with the title "Long" so the early
// handout can be checked for it.
void makeTone(const std::filesystem::path& file, int seconds, const char* encoder) {
    test::ffmpeg("-nostdin -v error -f lavfi -i sine=f=330:d=" + std::to_string(seconds) +
                 " -f lavfi -i anoisesrc=d=" + std::to_string(seconds) +
                 ":c=pink:a=0.1 -filter_complex amix=inputs=2 -ar 44100 -ac 2 -metadata title=Long " +
                 encoder + " " + test::quoted(file));
}

TEST(ProgressiveLoadTest, TheTrackIsHandedOutAfterItsFirstSecondAndFinishesAsAStraightLoad) {
    TempDir dir;
    for (const char* name : {"long.flac", "long.mp3"}) {
        const auto file = dir / name;
        // At 75 s, decoding runs far past the first second, so the handout comes well before the
        // end.
        makeTone(file, 75, std::string(name).ends_with(".mp3") ? "-c:a libmp3lame -b:a 192k" : "-c:a flac");
        int playableCalls = 0;
        LoadedTrack early;
        std::int64_t framesThen = 0;
        bool loadingThen = false;
        std::vector<WaveformPtr> analyses;
        LoadProgress progress;
        // The frame count and loading flag are read at the moment of handout, because the same
        // buffer keeps filling after it.
        progress.playable = [&](LoadedTrack track) {
            ++playableCalls;
            framesThen = track.buffer->frames();
            loadingThen = track.buffer->loading();
            early = std::move(track);
        };
        progress.analysed = [&](WaveformPtr wave) { analyses.push_back(std::move(wave)); };
        const LoadedTrack loaded = TrackLoader::load(file, progress);

        ASSERT_EQ(playableCalls, 1) << name;
        EXPECT_TRUE(loadingThen) << name; // handed out while decoding went on
        // At least one second (44100 frames) is decoded at handout, and fewer frames than the
        // finished track.
        EXPECT_GE(framesThen, 44100) << name;
        EXPECT_LT(framesThen, loaded.buffer->frames()) << name;
        EXPECT_EQ(early.buffer, loaded.buffer) << name; // the same buffer, filled in place
        EXPECT_EQ(early.title, "Long") << name;
        EXPECT_NEAR(early.wave->duration, 75.0, 0.5) << name; // laid out for the whole track
        // The waveform is laid out for the whole track but analysed only in part, and no tempo is
        // given until the end.
        EXPECT_LT(early.wave->analysed, early.wave->duration) << name;
        EXPECT_FALSE(early.wave->bpm) << name;
        for (const auto& wave : analyses) EXPECT_LE(wave->analysed, wave->duration) << name;

        // Finished: the same samples and analysis as a straight decode of the whole file.
        EXPECT_FALSE(loaded.buffer->loading());
        const auto straight = TrackLoader::decode(file, 1);
        ASSERT_EQ(loaded.buffer->frames(), straight->frames()) << name;
        const auto bytes = static_cast<std::size_t>(straight->frames()) * sizeof(float);
        EXPECT_EQ(std::memcmp(loaded.buffer->left, straight->left, bytes), 0) << name;
        EXPECT_EQ(std::memcmp(loaded.buffer->right, straight->right, bytes), 0) << name;
        // Whole-track analysis of the straight decode is the reference; the progressive analysis
        // must equal it field for field.
        const auto whole = Analyzer::analyze(*straight, std::nullopt, 0);
        EXPECT_EQ(loaded.wave->low, whole->low) << name;
        EXPECT_EQ(loaded.wave->ovHigh, whole->ovHigh) << name;
        EXPECT_EQ(loaded.wave->gain, whole->gain) << name;
        EXPECT_EQ(loaded.wave->bpm, whole->bpm) << name;
        EXPECT_EQ(loaded.wave->analysed, loaded.wave->duration) << name;
    }
}

TEST(ProgressiveLoadTest, ACalledOffLoadStopsAndLeavesACompleteBuffer) {
    TempDir dir;
    const auto file = dir / "long.flac";
    makeTone(file, 75, "-c:a flac");
    TrackBufferPtr handedOut;
    LoadProgress progress;
    progress.playable = [&](LoadedTrack track) { handedOut = track.buffer; };
    // Cancelling as soon as the track is handed out stops the load just after its first second.
    progress.cancelled = [&] { return handedOut != nullptr; };
    EXPECT_THROW(TrackLoader::load(file, progress), LoadCancelled);
    ASSERT_TRUE(handedOut);
    // A deck playing it must not wait for frames that never come.
    EXPECT_FALSE(handedOut->loading());
    // Fewer than 75 s of frames shows the decode stopped early, yet loading is already off.
    EXPECT_LT(handedOut->frames(), 75 * 44100);
}

class MemoryBudgetTest : public ::testing::Test {
protected:
    // Puts the limit back after each test so a small limit set here does not carry into later
    // tests.
    void TearDown() override { MemoryBudget::setTrackLimitBytes(0); }
};

TEST_F(MemoryBudgetTest, AFileLongerThanTheBudgetIsRefusedWithAClearMessage) {
    EXPECT_GT(MemoryBudget::trackLimitBytes(), std::int64_t{256} << 20); // half the machine
    TempDir dir;
    const auto file = dir / "ten.flac";
    makeTone(file, 10, "-c:a flac");
    // 10 s is 441,000 frames × 2 channels × 4 bytes = 3,528,000 bytes, shown as 4 MB. That is over
    // the 2 MB limit, which holds about 2,000,000 / 8 / 44100 ≈ 5.7 s.
    MemoryBudget::setTrackLimitBytes(2'000'000); // about 5.7 s of stereo at 44100 Hz
    try {
        TrackLoader::load(file);
        FAIL() << "loaded past the budget";
    } catch (const TrackTooLargeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The file is too long to load: its 0:10 of audio would take 4 MB of memory, more "
                  "than the 2 MB a track may use (half of this computer's memory).");
    }
    // 4,000,000 bytes is above the 3,528,000 needed, so the same file loads in full.
    MemoryBudget::setTrackLimitBytes(4'000'000);
    EXPECT_EQ(TrackLoader::load(file).buffer->frames(), 441000);
}

// The header announces a third of the real length: the budget is still kept while decoding.
TEST_F(MemoryBudgetTest, ATrackLongerThanAnnouncedIsRefusedWhenItOutgrowsTheBudget) {
    TempDir dir;
    const auto file = dir / "vbr.mp3";
    test::ffmpeg("-f lavfi -i anoisesrc=d=1:a=0.8 -f lavfi -i sine=f=200:d=9 "
                 "-filter_complex '[1]volume=0.01[q];[0][q]concat=n=2:v=0:a=1' -ar 44100 -ac 2 "
                 "-c:a libmp3lame -q:a 0 -write_xing 0 " + test::quoted(file));
    // The header must announce under 6 s of the 10 s that decode, so the check made before
    // decoding lets the file through.
    ASSERT_LT(test::announcedDuration(file), 6.0);
    // 8 bytes a frame (two floats) × 44100 × 7 = 2,469,600 bytes. That is above the announced
    // length, so only the growth seen while decoding can refuse it.
    MemoryBudget::setTrackLimitBytes(8 * 44100 * 7); // 7 s
    EXPECT_THROW(TrackLoader::load(file), TrackTooLargeError);
}

} // namespace
} // namespace padloom
