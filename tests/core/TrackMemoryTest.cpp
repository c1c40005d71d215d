// What a track remembers on the decks: hot cues set, jumped to, previewed and deleted; the cue
// point, hot cues, saved loops and beat-grid nudge written to the memory store under the
// track's key and back when the track is loaded again; the nudged grid followed by loops and
// sync; and, in controller mode, the hot cue keys as the DJ software's notes.
#include "core/AppModel.h"
#include "core/ControllerMap.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace padloom {
namespace {

using test::makeTrack;

// A memory store kept in memory, keyed by path as a library keys by file, that answers on the
// test's main thread only when the test drains it (as the library answers later).
class FakeStore final : public MemoryStore {
  public:
    void recall(const std::string& path, std::function<void(std::optional<Recalled>)> done) override {
        ++recalls;
        if (!keys.count(path)) {
            const auto next = static_cast<Key>(keys.size() + 1);
            keys[path] = next;
        }
        const Key key = keys[path];
        answers.push_back([this, key, done] { done(Recalled{key, tracks[key]}); });
    }
    void setCuePoint(Key track, std::optional<double> seconds) override {
        tracks[track].cuePoint = seconds;
        writes.push_back("cue");
    }
    void setHotCue(Key track, int slot, std::optional<HotCue> cue) override {
        tracks[track].hotCues[static_cast<std::size_t>(slot)] = cue;
        writes.push_back("hot cue " + std::to_string(slot + 1));
    }
    void addLoop(Key track, double start, double end, std::function<void(std::int64_t)> saved) override {
        const auto id = static_cast<std::int64_t>(++loopIds);
        tracks[track].loops.push_back({id, start, end});
        writes.push_back("loop");
        answers.push_back([saved, id] { saved(id); });
    }
    void setBeatOffset(Key track, double seconds) override {
        tracks[track].beatOffset = seconds;
        writes.push_back("beat offset");
    }
    /// Runs the answers given so far.
    void answer() {
        while (!answers.empty()) {
            auto next = std::move(answers.front());
            answers.pop_front();
            next();
        }
    }

    std::map<std::string, Key> keys;
    std::map<Key, DeckMemory> tracks;
    std::vector<std::string> writes;
    std::deque<std::function<void()>> answers;
    int recalls = 0;
    int loopIds = 0;
};

class TrackMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [](const std::string& path, const LoadProgress&) {
            return makeTrack(30, 48000, 120.0, 0.1, {}, path);
        };
        model = AppModel::create(false, std::move(services));
        model->setMemoryStore(&store);
    }
    void TearDown() override { model->setMemoryStore(nullptr); }
    /// Loads `path` onto deck d and waits until it is on the deck.
    void load(const std::string& path, int d = 0) {
        model->load(path, d);
        ASSERT_TRUE(executor.drainUntil([&] { return !model->deck(d).loading; }));
    }

    test::QueueExecutor executor;
    FakeStore store;
    std::shared_ptr<AppModel> model;
};

TEST_F(TrackMemoryTest, AHotCueIsSetWhereTheDeckIsThenJumpsAndPreviewsAndIsDeleted) {
    model->install(0, makeTrack(30));
    Deck& D = model->deck(0);
    model->seek(0, 7.25);
    model->hotCueDown(0, 1);
    model->hotCueUp(0, 1);
    ASSERT_TRUE(D.hotCues[1]);
    EXPECT_EQ(D.hotCues[1]->position, 7.25);
    EXPECT_EQ(D.hotCues[1]->colour, kHotCueColours[1]);
    EXPECT_FALSE(D.shared.playing.load()) << "setting a cue does not start the deck";

    // Playing: the cue jumps and play goes on after the key is up.
    model->seek(0, 20);
    model->togglePlay(0);
    model->hotCueDown(0, 1);
    model->hotCueUp(0, 1);
    EXPECT_EQ(D.pos, 7.25);
    EXPECT_TRUE(D.playing);
    EXPECT_TRUE(D.shared.playing.load());

    // Stopped: it plays while held and goes back to the cue, stopped, when let go.
    model->togglePlay(0);
    model->seek(0, 15);
    model->hotCueDown(0, 1);
    EXPECT_EQ(D.pos, 7.25);
    EXPECT_TRUE(D.shared.playing.load()) << "previews while held";
    EXPECT_FALSE(D.playing);
    model->seek(0, 9); // the preview played on
    model->hotCueUp(0, 1);
    EXPECT_EQ(D.pos, 7.25);
    EXPECT_FALSE(D.shared.playing.load());

    // Play pressed during a preview keeps playing when the hot cue key comes up.
    model->hotCueDown(0, 1);
    model->togglePlay(0);
    model->hotCueUp(0, 1);
    EXPECT_TRUE(D.playing);
    EXPECT_TRUE(D.shared.playing.load());

    model->clearHotCue(0, 1);
    EXPECT_FALSE(D.hotCues[1]);
    EXPECT_FALSE(model->deck(1).hotCues[1]) << "the other deck's cues are its own";
}

TEST_F(TrackMemoryTest, EveryChangeIsWrittenUnderTheTracksKeyAndComesBackOnTheNextLoad) {
    load("/music/a.flac");
    store.answer();
    const auto key = store.keys.at("/music/a.flac");
    model->seek(0, 3.5);
    model->cueDown(0); // stopped away from the cue: sets it
    model->seek(0, 11);
    model->hotCueDown(0, 0);
    model->seek(0, 12);
    model->hotCueDown(0, 3);
    model->seek(0, 4);
    model->toggleLoop(0);
    model->saveLoop(0);
    model->nudgeBeatGrid(0, AppModel::kGridNudgeBeats);
    model->nudgeBeatGrid(0, AppModel::kGridNudgeBeats);
    model->clearHotCue(0, 3);
    store.answer();
    const DeckMemory& kept = store.tracks.at(key);
    EXPECT_EQ(kept.cuePoint, 3.5);
    ASSERT_TRUE(kept.hotCues[0]);
    EXPECT_EQ(kept.hotCues[0]->position, 11);
    EXPECT_FALSE(kept.hotCues[3]) << "deleted";
    ASSERT_EQ(kept.loops.size(), 1u);
    const double beat = 0.5; // 120 BPM
    EXPECT_NEAR(kept.loops[0].start, 4.1, 1e-9) << "on the beat of the grid from 0.1 s";
    EXPECT_NEAR(kept.loops[0].end, 4.1 + 4 * beat, 1e-9);
    EXPECT_NEAR(kept.beatOffset, 2 * beat / 16, 1e-12);
    EXPECT_EQ(model->deck(0).savedLoops.front().id, kept.loops[0].id) << "the store's number is noted";

    // Another track in between, then the first one again.
    load("/music/b.flac");
    store.answer();
    const Deck& D = model->deck(0);
    EXPECT_EQ(D.cuePos, 0);
    EXPECT_FALSE(D.hotCues[0]);
    EXPECT_TRUE(D.savedLoops.empty());
    EXPECT_EQ(D.beatOffset, 0);
    load("/music/a.flac");
    EXPECT_FALSE(D.hotCues[0]) << "nothing shows before the store answers";
    store.answer();
    EXPECT_EQ(D.cuePos, 3.5);
    EXPECT_EQ(D.pos, 3.5) << "an untouched deck waits at its cue point";
    ASSERT_TRUE(D.hotCues[0]);
    EXPECT_EQ(D.hotCues[0]->position, 11);
    EXPECT_FALSE(D.hotCues[3]);
    ASSERT_EQ(D.savedLoops.size(), 1u);
    EXPECT_NEAR(D.firstBeat(), 0.1 + 2 * beat / 16, 1e-12);

    // The saved loop comes back engaged at its start, as long as it was.
    model->recallLoop(0);
    EXPECT_TRUE(D.loopOn);
    EXPECT_NEAR(D.loopIn, 4.1, 1e-9);
    EXPECT_NEAR(D.loopOut(), 4.1 + 4 * beat, 1e-9);
    EXPECT_EQ(D.pos, D.loopIn);
    const auto writes = store.writes.size();
    model->saveLoop(0);
    EXPECT_EQ(store.writes.size(), writes) << "the same loop is not saved twice";
    EXPECT_EQ(model->deck(0).savedLoops.size(), 1u);
}

TEST_F(TrackMemoryTest, EditsBeforeTheStoreAnswersWinAndAreWrittenThen) {
    load("/music/a.flac");
    store.answer();
    const auto key = store.keys.at("/music/a.flac");
    store.tracks[key].cuePoint = 2;
    store.tracks[key].hotCues[0] = HotCue{5, 0x123456};
    store.tracks[key].hotCues[2] = HotCue{6, 0x654321};
    load("/music/b.flac");
    load("/music/a.flac");
    // The store has not answered yet: the DJ sets hot cue 1 and the cue point.
    model->seek(0, 8);
    model->hotCueDown(0, 0);
    model->seek(0, 9);
    model->cueDown(0);
    store.writes.clear();
    store.answer();
    const Deck& D = model->deck(0);
    ASSERT_TRUE(D.hotCues[0]);
    EXPECT_EQ(D.hotCues[0]->position, 8) << "the DJ's own cue wins";
    ASSERT_TRUE(D.hotCues[2]);
    EXPECT_EQ(D.hotCues[2]->colour, 0x654321u) << "a stored colour is kept";
    EXPECT_EQ(D.cuePos, 9);
    EXPECT_EQ(store.tracks[key].hotCues[0]->position, 8);
    EXPECT_EQ(store.tracks[key].cuePoint, 9);
    EXPECT_EQ(store.tracks[key].hotCues[2]->position, 6);
}

TEST_F(TrackMemoryTest, AnAnswerForAFileNoLongerOnTheDeckIsDropped) {
    load("/music/a.flac");
    store.answer();
    model->seek(0, 5);
    model->hotCueDown(0, 0);
    load("/music/b.flac");
    // The answer for b is still out when a demo-like track replaces it.
    model->install(0, makeTrack(30));
    store.answer();
    EXPECT_FALSE(model->deck(0).hotCues[0]);
    model->seek(0, 3);
    store.writes.clear();
    model->hotCueDown(0, 2);
    EXPECT_TRUE(store.writes.empty()) << "a track that is no file is not kept";
}

TEST_F(TrackMemoryTest, AMemoryStoreSetLaterAsksForTheFilesAlreadyLoaded) {
    model->setMemoryStore(nullptr);
    load("/music/a.flac");
    EXPECT_EQ(store.recalls, 0);
    store.tracks[1].hotCues[1] = HotCue{4, kHotCueColours[1]};
    store.keys["/music/a.flac"] = 1;
    model->setMemoryStore(&store);
    store.answer();
    ASSERT_TRUE(model->deck(0).hotCues[1]);
    EXPECT_EQ(model->deck(0).hotCues[1]->position, 4);
}

TEST_F(TrackMemoryTest, TheNudgedGridMovesLoopsAndThePhase) {
    model->install(0, makeTrack(30, 48000, 120.0, 0.0));
    model->install(1, makeTrack(30, 48000, 120.0, 0.0));
    model->seek(0, 2.0);
    model->seek(1, 2.0);
    ASSERT_NEAR(*model->phaseOffset(1), 0, 1e-9);
    for (int i = 0; i < 4; ++i) model->nudgeBeatGrid(0, AppModel::kGridNudgeBeats);
    const double quarter = 0.5 / 4;
    EXPECT_NEAR(model->deck(0).firstBeat(), quarter, 1e-12);
    EXPECT_NEAR(*model->phaseOffset(1), 0.25, 1e-9) << "the other deck is now a quarter beat ahead of the moved grid";
    model->seek(0, 2.06);
    model->toggleLoop(0);
    EXPECT_NEAR(model->deck(0).loopIn, 2.0 + quarter, 1e-9) << "the loop snaps to the nudged beat";
    model->nudgeBeatGrid(0, -8 * AppModel::kGridNudgeBeats);
    EXPECT_NEAR(model->deck(0).firstBeat(), -quarter, 1e-12) << "and earlier than the analysis";
}

TEST_F(TrackMemoryTest, InControllerModeTheHotCueKeysAreTheDjSoftwaresNotes) {
    model->install(0, makeTrack(30));
    model->install(1, makeTrack(30));
    test::SentMessages sent;
    sent.attach(*model);
    model->setControllerMode(true);
    sent.list.clear();
    model->hotCueDown(1, 2);
    model->hotCueUp(1, 2);
    model->clearHotCue(0, 3);
    model->hotCueUp(0, 0); // never pressed in this mode: nothing
    EXPECT_EQ(sent.list, (std::vector<std::string>{"91 3E 7F", "81 3E 00", "90 43 7F", "80 43 00"}));
    EXPECT_FALSE(model->deck(1).hotCues[2]) << "the local deck keeps no cue";
    model->nudgeBeatGrid(0, AppModel::kGridNudgeBeats);
    model->saveLoop(0);
    EXPECT_EQ(model->deck(0).beatOffset, 0);
    EXPECT_EQ(sent.list.size(), 4u);
    EXPECT_EQ(*ControllerMap::hotCueNote(0), 60);
    EXPECT_EQ(*ControllerMap::hotCueClearNote(3), 67);
}

} // namespace
} // namespace padloom
