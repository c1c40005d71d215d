// A load given a kept analysis through the model's library hooks, over the real decoder: the
// deck gets the kept waveform whole with the first hand-out and its read-outs are final at
// once, nothing is analysed and nothing is handed back to keep; a load without one analyses
// and hands its finished analysis back once. A deck's first play of a file is reported once.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "tracks/TrackLoader.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace padloom {
namespace {

class KeptAnalysisLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ten minutes: long enough to be handed out while it still decodes.
        test::ffmpeg("-f lavfi -i \"aevalsrc='if(lt(mod(t,0.5),0.02),0.8*sin(2*PI*1000*t),0)':s=44100:d=600\" "
                     "-ac 2 -c:a flac " + test::quoted(file));
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [this](const std::string& path, const LoadProgress& progress) {
            LoadProgress watched = progress;
            watched.analysed = [this, &progress](WaveformPtr wave) {
                ++snapshots;
                if (progress.analysed) progress.analysed(std::move(wave));
            };
            LoadedTrack track = TrackLoader::load(path, watched);
            // The model posts the load's last step right after this returns; nothing of the
            // load is posted after it.
            postsAtReturn = executor.posts();
            ++loadsReturned;
            return track;
        };
        services.keptAnalysis = [this](const std::string& path) {
            EXPECT_NE(std::this_thread::get_id(), mainThread) << "looked up on the loading thread";
            EXPECT_EQ(path, file.string());
            return kept;
        };
        services.analysisDone = [this](const std::string& path, const WaveformPtr& wave) {
            done.emplace_back(path, wave);
        };
        services.firstPlay = [this](const std::string& path, int deck) { played.emplace_back(path, deck); };
        model = AppModel::create(false, std::move(services));
    }
    // Runs the load's steps until `until` holds; the deck's state right after the track went on
    // is noted in `atInstall`.
    void loadAndSettle(int d) {
        model->load(file.string(), d);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool seen = false;
        while ((model->deck(d).loading || model->deck(d).filling() || model->deck(d).analysing) &&
               std::chrono::steady_clock::now() < deadline) {
            if (executor.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!seen && model->deck(d).track && !model->deck(d).loading) {
                seen = true;
                atInstall = {model->deck(d).filling(), model->deck(d).analysing, model->deck(d).wave};
            }
        }
        const int loads = ++loadsStarted;
        ASSERT_TRUE(executor.drainUntil([&] { return loadsReturned == loads && executor.posts() > postsAtReturn; }, 120));
        executor.drain();
    }
    struct DeckLook {
        bool filling = false, analysing = false;
        WaveformPtr wave;
    };

    std::thread::id mainThread = std::this_thread::get_id();
    test::TempDir dir;
    std::filesystem::path file = dir / "ten minutes.flac";
    test::QueueExecutor executor;
    std::shared_ptr<AppModel> model;
    WaveformPtr kept;
    std::atomic<int> snapshots{0};
    std::atomic<int> loadsReturned{0}, postsAtReturn{0};
    int loadsStarted = 0;
    std::vector<std::pair<std::string, WaveformPtr>> done;
    std::vector<std::pair<std::string, int>> played;
    DeckLook atInstall;
};

TEST_F(KeptAnalysisLoadTest, AKeptAnalysisIsTheDecksWaveFromTheStartAndNothingIsAnalysed) {
    loadAndSettle(0);
    ASSERT_TRUE(atInstall.filling) << "the first load is handed out while it decodes";
    EXPECT_TRUE(atInstall.analysing);
    EXPECT_LT(atInstall.wave->analysed, atInstall.wave->duration);
    ASSERT_EQ(done.size(), 1u) << "the finished analysis is handed back once";
    EXPECT_EQ(done[0].first, file.string());
    const WaveformPtr first = done[0].second;
    EXPECT_EQ(first, model->deck(0).wave);
    EXPECT_EQ(first->analysed, first->duration);
    EXPECT_GT(snapshots.load(), 0);

    kept = first;
    snapshots = 0;
    loadAndSettle(1);
    ASSERT_TRUE(atInstall.filling) << "the second load is handed out while it decodes, too";
    EXPECT_FALSE(atInstall.analysing) << "its read-outs are final at once";
    EXPECT_EQ(atInstall.wave, kept) << "the whole waveform at once";
    EXPECT_EQ(model->deck(1).wave, kept) << "and it stays";
    EXPECT_EQ(snapshots.load(), 0) << "nothing was analysed";
    EXPECT_EQ(done.size(), 1u) << "nothing new to keep";
    EXPECT_FALSE(model->deck(1).error) << model->deck(1).errorText();
    EXPECT_EQ(model->deck(1).duration(), model->deck(0).duration());
}

TEST_F(KeptAnalysisLoadTest, AKeptAnalysisOfAnotherLengthIsNotTheFinalOne) {
    loadAndSettle(0);
    ASSERT_EQ(done.size(), 1u);
    auto other = std::make_shared<Waveform>(*done[0].second);
    other->duration += 2; // what another decoder might once have made of the file
    other->analysed = other->duration;
    kept = other;
    loadAndSettle(1);
    EXPECT_NE(model->deck(1).wave, kept);
    EXPECT_DOUBLE_EQ(model->deck(1).wave->duration, done[0].second->duration) << "analysed after all";
    EXPECT_EQ(model->deck(1).wave->bpm, done[0].second->bpm);
}

TEST_F(KeptAnalysisLoadTest, ALookupThatFailsOnlyCostsTheAnalysis) {
    AppModel::Services services;
    services.executor = &executor;
    services.loadFile = [this](const std::string& path, const LoadProgress& progress) {
        LoadedTrack track = TrackLoader::load(path, progress);
        postsAtReturn = executor.posts();
        ++loadsReturned;
        return track;
    };
    services.keptAnalysis = [](const std::string&) -> WaveformPtr { throw std::runtime_error("no library"); };
    model = AppModel::create(false, std::move(services));
    loadAndSettle(0);
    EXPECT_FALSE(model->deck(0).error) << model->deck(0).errorText();
    EXPECT_EQ(model->deck(0).wave->analysed, model->deck(0).wave->duration);
    EXPECT_TRUE(model->deck(0).wave->bpm);
}

TEST_F(KeptAnalysisLoadTest, ADecksFirstPlayOfAFileIsReportedOnce) {
    loadAndSettle(0);
    model->frame({1472, 876}, 1);
    EXPECT_TRUE(played.empty()) << "loaded is not played";
    model->togglePlay(0);
    model->frame({1472, 876}, 2);
    model->togglePlay(0);
    model->togglePlay(0);
    model->frame({1472, 876}, 3);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], std::make_pair(file.string(), 0));
    // A demo is no file of the library.
    model->loadDemos(true, {false, true});
    model->togglePlay(1);
    model->frame({1472, 876}, 4);
    EXPECT_EQ(played.size(), 1u);
}

} // namespace
} // namespace padloom
