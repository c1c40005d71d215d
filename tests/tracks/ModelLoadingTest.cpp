// The model's loading flow over the real decoder and the real demo synthesizer.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "tracks/TrackLoader.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace padloom {
namespace {

class ModelLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [](const std::string& path, const LoadProgress& progress) {
            return TrackLoader::load(path, progress);
        };
        model = AppModel::create(false, std::move(services));
    }
    /// Waits until the background work has handed `n` more results to the main thread, and
    /// runs them. The guard is generous: a sanitizer build on a busy machine synthesises the
    /// demos many times slower than a release build on a quiet one.
    void settle(int n) {
        handed_ += n;
        ASSERT_TRUE(executor.drainUntil([&] { return executor.posts() >= handed_; }, 300));
        executor.drain();
    }
    int handed_ = 0;
    /// Waits until deck `d` has its load's outcome: the track on it, or the error. A load
    /// hands several steps to the main thread (playable, analyses, finished).
    void settleLoad(int d) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (model->deck(d).loading && std::chrono::steady_clock::now() < deadline) {
            if (executor.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    test::TempDir dir;
    test::QueueExecutor executor;
    std::shared_ptr<AppModel> model;
};

TEST_F(ModelLoadingTest, BadFilesLeaveTheLoadedTrackInPlace) {
    std::vector<std::int16_t> tone(44100 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(8000 * std::sin(0.05 * static_cast<double>(i / 2)));
    test::writeWav16(dir / "tone.wav", 2, 44100, tone, {{"INAM", "Tone"}});
    test::writeBytes(dir / "noise.mp3", std::vector<std::uint8_t>(4096, 0x5A));
    test::writeBytes(dir / "empty.wav", {});
    test::writeLyingWav(dir / "huge.wav", 0xFFFFFFF0u, 0);

    model->load((dir / "tone.wav").string(), 0);
    settleLoad(0);
    ASSERT_EQ(model->deck(0).title, "Tone");
    const auto track = model->deck(0).track;
    model->togglePlay(0);
    for (const char* bad : {"noise.mp3", "empty.wav", "missing.flac", "huge.wav", ""}) {
        const auto path = dir / bad;
        model->load(path.string(), 0);
        settleLoad(0);
        const std::string name = *bad ? bad : dir.path().filename().string();
        EXPECT_EQ(model->deck(0).error, "Couldn't load " + name) << bad;
        EXPECT_NE(model->deck(0).errorReason, "") << bad; // the reason is kept for the deck
        EXPECT_EQ(model->deck(0).track, track) << bad;
        EXPECT_TRUE(model->deck(0).playing) << bad;
        EXPECT_FALSE(model->deck(0).loading);
    }
}

// A file cut short plays what it holds; the deck says where it ended, and the next track
// clears that.
TEST_F(ModelLoadingTest, AFileCutShortSaysSoOnTheDeck) {
    test::ffmpeg("-f lavfi -i sine=f=440:sample_rate=44100:d=40 -c:a flac " + test::quoted(dir / "whole.flac"));
    auto bytes = test::readBytes(dir / "whole.flac");
    bytes.resize(bytes.size() / 4);
    test::writeBytes(dir / "cut.flac", bytes);
    model->load((dir / "cut.flac").string(), 1);
    settleLoad(1);
    ASSERT_TRUE(executor.drainUntil([&] { return !model->deck(1).analysing; }, 120));
    const Deck& D = model->deck(1);
    ASSERT_TRUE(D.track);
    const auto seconds = static_cast<int>(D.track->frames() / 44100);
    EXPECT_GT(seconds, 5);
    EXPECT_EQ(D.notice, "The file ended early: damaged after 0:" + std::string(seconds < 10 ? "0" : "") +
                            std::to_string(seconds) + ".");
    model->load((dir / "whole.flac").string(), 1);
    settleLoad(1);
    ASSERT_TRUE(executor.drainUntil([&] { return !model->deck(1).analysing; }, 120));
    EXPECT_EQ(D.notice, "");
}

TEST_F(ModelLoadingTest, DemosLoadSynchronouslyForSnapshots) {
    model->loadDemos(true);
    for (int d = 0; d < 2; ++d) {
        const Deck& D = model->deck(d);
        ASSERT_TRUE(D.track);
        EXPECT_FALSE(D.loading);
        EXPECT_EQ(D.pos, 0);
        EXPECT_EQ(D.shared.track.load(), D.track->ref);
    }
    EXPECT_EQ(model->deck(0).title, "Night Drive");
    EXPECT_EQ(model->deck(1).title, "Scratch Tool");
    EXPECT_EQ(model->deck(1).bpm(), 126.0);
}

TEST_F(ModelLoadingTest, AFileThatArrivesFirstWinsOverTheDemo) {
    test::writeWav16(dir / "first.wav", 1, 48000, std::vector<std::int16_t>(48000, 1000));
    model->loadDemos(false);
    EXPECT_TRUE(model->deck(0).loading);
    EXPECT_TRUE(model->deck(1).loading);
    // The file's result reaches the main thread before either demo is installed.
    auto file = TrackLoader::load(dir / "first.wav");
    model->install(1, std::move(file));
    settle(2);
    EXPECT_EQ(model->deck(0).title, "Night Drive");
    EXPECT_EQ(model->deck(1).title, "first");
    EXPECT_TRUE(model->graveyard().empty()); // the demo never replaced it
    EXPECT_FALSE(model->deck(1).loading);
}

TEST_F(ModelLoadingTest, DemosGoOnlyOnTheDecksLeftWithoutAFile) {
    // A file named at start takes deck 1; only deck 2 gets its demo.
    test::writeWav16(dir / "opener.wav", 1, 48000, std::vector<std::int16_t>(48000, 1000));
    model->load((dir / "opener.wav").string(), 0);
    model->loadDemos(false, {false, true});
    EXPECT_TRUE(model->deck(1).loading);
    settleLoad(0);
    settleLoad(1);
    EXPECT_EQ(model->deck(0).title, "opener");
    EXPECT_EQ(model->deck(1).title, "Scratch Tool");
    EXPECT_TRUE(model->graveyard().empty()) << "no demo was placed under the file";

    // Synchronously, likewise: nothing lands on a deck left out.
    const auto other = AppModel::create(false, {});
    other->loadDemos(true, {false, false});
    for (int d = 0; d < 2; ++d) {
        EXPECT_FALSE(other->deck(d).track);
        EXPECT_FALSE(other->deck(d).loading);
    }
}

} // namespace
} // namespace padloom
