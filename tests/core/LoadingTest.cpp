/*
 * Tests how the model loads tracks onto its two decks. A load marks the deck as loading, the
 * injected loadFile or buildDemo runs on a worker, and the result comes back as a task on the
 * queue executor. The test runs those tasks itself by draining the executor. The fixture's loader
 * chooses its behaviour from the path, so a marker word in a file name picks the failure. The
 * tests cover what a load resets and what it keeps, how failures are worded, which request wins on
 * a busy deck, results for a model that is gone, and how stopLoads calls off and waits for workers
 * at quit.
 */
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "tracks/TrackLoadError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace padloom {
namespace {

using test::makeTrack;

class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppModel::Services services;
        services.executor = &executor;
        // The loader matches substrings anywhere in the path, so "/m/bad.flac" and "/tmp/some
        // folder/bad file.mp3" both fail. Each marker throws a different kind: a std::exception
        // with a message, std::bad_alloc, the app's own TrackLoadError, and a bare int with no
        // message. Any other path yields a 12-second track whose title is the path itself.
        services.loadFile = [](const std::string& path, const LoadProgress&) {
            if (path.find("bad") != std::string::npos) throw std::runtime_error("decoder said no");
            if (path.find("nomemory") != std::string::npos) throw std::bad_alloc();
            if (path.find("silent") != std::string::npos) throw TrackLoadError(TrackLoadError::Kind::empty);
            if (path.find("odd") != std::string::npos) throw 42;
            return makeTrack(12, 48000, 126.0, 0.2, {}, path);
        };
        // The model is created with false as its first argument, the same argument that
        // ModelFeelTest sets false for a model without audio.
        model = AppModel::create(false, std::move(services));
    }
    /// Runs what the background work hands to the main thread until neither deck loads.
    void settle() {
        // If the drain stops while a deck is still loading, the assertion fails. As with any gtest
        // ASSERT in a helper, it returns only from settle, and the calling test goes on.
        ASSERT_TRUE(executor.drainUntil([this] { return !model->deck(0).loading && !model->deck(1).loading; }));
    }
    // Declared before model, so it is destroyed after it. The model is given this executor's
    // address through services.executor.
    test::QueueExecutor executor;
    std::shared_ptr<AppModel> model;
};

TEST_F(LoadingTest, ALoadResetsTheDeckButKeepsItsTempoSettings) {
    model->install(0, makeTrack(30));
    model->setRaw(ControlID::tempo(0), 0.75);
    model->setRaw(ControlID::eqLow(0), 0.2);
    model->togglePlay(0);
    model->seek(0, 10);
    model->cueDown(0);
    model->toggleLoop(0);
    model->extra(Extra::doubleLoop, 0, 0);
    // Every playback, cue, loop and tempo-range setting is changed from its default here, so the
    // checks below show which ones the load resets and which it keeps.
    model->cycleTempoRange(0);
    const double tempo = model->deck(0).tempo;
    // Recorded so the check below can show that the load advanced trackSeq by exactly one.
    const auto seq = model->deck(0).shared.trackSeq.load();

    model->load("/music/new song.flac", 0);
    // The loading flag is already set when load returns, before any queued task has run.
    EXPECT_TRUE(model->deck(0).loading);
    settle();
    const Deck& D = model->deck(0);
    EXPECT_FALSE(D.loading);
    EXPECT_EQ(D.title, "/music/new song.flac");
    EXPECT_FALSE(D.playing);
    EXPECT_EQ(D.pos, 0);
    EXPECT_EQ(D.cuePos, 0);
    EXPECT_FALSE(D.loopOn);
    EXPECT_EQ(D.loopBeats, 4);
    EXPECT_FALSE(D.sync);
    EXPECT_EQ(D.tempo, tempo);
    EXPECT_EQ(D.tempoRange, 0.16);
    EXPECT_EQ(model->rawValue(ControlID::eqLow(0)), 0.2);
    // The shared atomics must agree with the main-thread Deck after the install: the new buffer's
    // ref, stopped, and loop off.
    EXPECT_EQ(D.shared.track.load(), D.track->ref);
    EXPECT_EQ(D.shared.trackSeq.load(), seq + 1);
    EXPECT_FALSE(D.shared.playing.load());
    EXPECT_FALSE(D.shared.loopOn.load());
    // The replaced 30-second track is not freed here. It waits as the single entry in the
    // graveyard.
    EXPECT_EQ(model->graveyard().size(), 1u);
}

TEST_F(LoadingTest, AFailedLoadShowsTheFileNameAndKeepsThePlayingTrack) {
    model->install(1, makeTrack(30, 44100, 120.0, 0, {}, "Old"));
    model->togglePlay(1);
    model->load("/tmp/some folder/bad file.mp3", 1);
    settle();
    const Deck& D = model->deck(1);
    EXPECT_FALSE(D.loading);
    // The headline names only the file, "bad file.mp3", and drops the folder. The decoder's
    // message is kept apart as the reason.
    EXPECT_EQ(D.error, "Couldn't load bad file.mp3");
    // errorText joins the headline and the reason with ". ".
    EXPECT_EQ(D.errorText(), "Couldn't load bad file.mp3. decoder said no");
    EXPECT_EQ(D.title, "Old");
    EXPECT_TRUE(D.playing);
    EXPECT_TRUE(D.shared.playing.load());
    model->load("/tmp/good.wav", 1);
    // Starting a new load clears the old error at once, before its result is drained.
    EXPECT_FALSE(D.error);
    EXPECT_EQ(D.errorText(), "");
    settle();
    EXPECT_EQ(D.title, "/tmp/good.wav");
}

TEST_F(LoadingTest, AFailedLoadSaysWhyInWords) {
    struct Case {
        const char* file;
        const char* reason;
    };
    // The reason depends on what was thrown: a runtime_error's own message, the app's fixed text
    // for bad_alloc, the message of the TrackLoadError kind, and an empty reason for a thrown int.
    const Case cases[] = {
        {"/m/bad.flac", "decoder said no"},
        {"/m/nomemory.flac", TrackTooLargeError::kNoMemory},
        {"/m/silent.wav", "The file contains no audio."},
        {"/m/odd.mp3", ""}, // nothing sayable: the headline alone
    };
    // All cases load onto deck 0 one after another, so each failure must fully replace the
    // previous case's error.
    for (const Case& c : cases) {
        model->load(c.file, 0);
        settle();
        const Deck& D = model->deck(0);
        const std::string name = std::filesystem::path(c.file).filename().string();
        EXPECT_EQ(D.error, "Couldn't load " + name) << c.file;
        EXPECT_EQ(D.errorReason, c.reason) << c.file;
    }
}

TEST_F(LoadingTest, TwoQuickLoadsRetireTheFirstBuffer) {
    model->load("/a.wav", 0);
    settle();
    // A weak_ptr is used so the test holds no strong reference of its own. The lock below finds
    // the buffer only because the graveyard still owns it.
    std::weak_ptr<TrackBuffer> first = model->deck(0).track;
    model->load("/b.wav", 0);
    settle();
    EXPECT_EQ(model->deck(0).title, "/b.wav");
    ASSERT_EQ(model->graveyard().size(), 1u);
    EXPECT_EQ(model->graveyard()[0].buffer, first.lock());
}

TEST_F(LoadingTest, LoadingWhileThePlatterIsHeldInControllerModeSendsTheNoteOffOnce) {
    model->setControllerMode(true);
    test::SentMessages sent;
    sent.attach(*model);
    model->scratchBegin(0);
    model->install(0, makeTrack(5));
    model->scratchEnd(0);
    // Exactly one note-on and one note-off are sent. An install during the scratch followed by
    // scratchEnd must not release the platter twice.
    EXPECT_EQ(sent.list, (std::vector<std::string>{"90 36 7F", "80 36 00"}));
    EXPECT_FALSE(model->deck(0).scratching);
}

TEST_F(LoadingTest, ResultsForAModelThatIsGoneAreDropped) {
    model->load("/a.wav", 0);
    std::weak_ptr<AppModel> weak = model;
    model.reset(); // waits for the worker; its result still sits in the queue
    EXPECT_TRUE(weak.expired());
    // The one queued result still runs after the model is destroyed, and drain reports it.
    EXPECT_EQ(executor.drain(), 1);
}

// Two loads on one deck: the one asked for last stays, even when the first one's decode ends
// later; the older result, success or failure, is dropped.
TEST(LoadingOrderTest, TheLatestRequestWinsWhateverFinishesLast) {
    struct Case {
        const char* first;
        const char* second;
    };
    for (const Case c : {Case{"/slow.wav", "/fast.wav"}, Case{"/slow-bad.wav", "/fast.wav"},
                         Case{"/slow.wav", "/fast-bad.wav"}}) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        test::QueueExecutor executor;
        std::mutex mutex;
        std::condition_variable changed;
        // The flag is guarded by mutex. A loader for a "slow" path blocks on changed until the
        // test sets it.
        bool slowMayFinish = false;
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [&](const std::string& path, const LoadProgress&) {
            if (path.find("slow") != std::string::npos) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return slowMayFinish; });
            }
            if (path.find("bad") != std::string::npos) throw std::runtime_error("no");
            return makeTrack(3, 44100, 120.0, 0, {}, path);
        };
        auto model = AppModel::create(false, std::move(services));
        model->load(c.first, 0);
        // Both loads are issued before anything is drained. The second supersedes the first while
        // the first's worker is still blocked.
        model->load(c.second, 0);
        // The second result arrives and is installed (or shown as failed) first.
        ASSERT_TRUE(executor.drainUntil([&] { return !model->deck(0).loading; }));
        const Deck& D = model->deck(0);
        const std::string title = D.title;
        const auto error = D.error;
        const bool secondFails = std::string(c.second).find("bad") != std::string::npos;
        // When the second load fails and the first never finishes, nothing has been installed, so
        // the deck shows "No track loaded".
        EXPECT_EQ(title, secondFails ? "No track loaded" : c.second);
        {
            std::lock_guard lock(mutex);
            slowMayFinish = true;
        }
        changed.notify_all();
        // The first one's result now arrives and is dropped.
        ASSERT_TRUE(executor.drainUntil([&] { return executor.posts() == 2; }));
        executor.drain();
        EXPECT_EQ(D.title, title);
        EXPECT_EQ(D.error, error);
        EXPECT_FALSE(D.loading);
        EXPECT_EQ(D.title, secondFails ? "No track loaded" : c.second);
        EXPECT_EQ(D.error, secondFails ? std::optional<std::string>("Couldn't load fast-bad.wav") : std::nullopt);
        // No track was ever replaced, so nothing was retired.
        EXPECT_TRUE(model->graveyard().empty()); // the first file was never installed
    }
}

// A worker task that throws, whatever it throws, becomes the deck's error text; the program
// goes on and the other deck gets its demo.
TEST(LoadingFailureTest, ADemoThatThrowsBecomesTheDecksError) {
    // Three kinds of throw: bad_alloc, an exception with a message, and a non-exception int.
    const std::function<void()> throwers[] = {
        [] { throw std::bad_alloc(); },
        [] { throw std::runtime_error("synthesis failed"); },
        [] { throw 42; },
    };
    for (const auto& fail : throwers) {
        test::QueueExecutor executor;
        AppModel::Services services;
        services.executor = &executor;
        // Only deck 1's demo build fails, so deck 0 shows that one failure does not stop the other
        // deck.
        services.buildDemo = [&](int d) {
            if (d == 1) fail();
            return makeTrack(2, 44100, 124.0, 0, {}, "Demo");
        };
        auto model = AppModel::create(false, std::move(services));
        model->loadDemos(false);
        ASSERT_TRUE(executor.drainUntil([&] { return !model->deck(0).loading && !model->deck(1).loading; }));
        EXPECT_EQ(model->deck(0).title, "Demo");
        EXPECT_FALSE(model->deck(1).track);
        // A demo failure names "the demo track" rather than a file, and leaves deck 1 with no
        // track at all.
        EXPECT_EQ(model->deck(1).error, "Couldn't load the demo track");
    }
}

TEST(LoadingFailureTest, ALoaderThatThrowsAnythingBecomesTheDecksError) {
    test::QueueExecutor executor;
    AppModel::Services services;
    services.executor = &executor;
    // The return type is written out because the lambda never returns. Without it the lambda's
    // type would be deduced as void.
    services.loadFile = [](const std::string& path, const LoadProgress&) -> LoadedTrack {
        if (path == "/a.wav") throw 42;
        throw std::bad_alloc();
    };
    auto model = AppModel::create(false, std::move(services));
    model->load("/a.wav", 0);
    model->load("/b.wav", 1);
    ASSERT_TRUE(executor.drainUntil([&] { return !model->deck(0).loading && !model->deck(1).loading; }));
    EXPECT_EQ(model->deck(0).error, "Couldn't load a.wav");
    // Both headlines have the same form, whether an int or bad_alloc was thrown.
    EXPECT_EQ(model->deck(1).error, "Couldn't load b.wav");
}

TEST(LoadingWithoutLoaderTest, ReportsTheFileAsNotLoadable) {
    // Created with no services, so there is no loader. The load fails at once, with no drain and
    // no loading state in between.
    auto model = AppModel::create();
    model->load("/x/y.ogg", 0);
    EXPECT_FALSE(model->deck(0).loading);
    EXPECT_EQ(model->deck(0).error, "Couldn't load y.ogg");
}

// At quit the loads are called off and waited for a bounded time. A read stuck in the kernel
// (a hung network mount) ignores the call and is named; it is still joined once it returns.
TEST(LoadingAtQuitTest, ALoadThatNeverReturnsIsNamedAndJoinedOnceReleased) {
    struct Case {
        const char* what;
        bool demo;
    };
    for (const Case c : {Case{"/mnt/hung/a.flac", false}, Case{"the demo track", true}}) {
        SCOPED_TRACE(c.what);
        test::QueueExecutor executor;
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        // Atomic because it is written on the worker and read by the test thread.
        std::atomic<bool> returned{false};
        // The wait checks only released, never a cancellation, so stopLoads cannot end it.
        const auto block = [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
            returned = true;
        };
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [&](const std::string& path, const LoadProgress&) {
            block(); // deaf to the call-off, as a read in the kernel is
            return makeTrack(3, 44100, 120.0, 0, {}, path);
        };
        services.buildDemo = [&](int) {
            block();
            return makeTrack(2, 44100, 124.0, 0, {}, "Demo");
        };
        auto model = AppModel::create(false, std::move(services));
        if (c.demo) {
            model->loadDemos(false, {false, true});
        } else {
            model->load(c.what, 1);
        }

        // With a 10 ms limit, stopLoads gives up waiting and returns the names of loads still
        // running. A file is named by its path, and a demo as "the demo track".
        EXPECT_EQ(model->stopLoads(std::chrono::milliseconds(10)), std::vector<std::string>{c.what});
        // The worker is still blocked after stopLoads returned, so the model cannot have joined it
        // yet.
        EXPECT_FALSE(returned);
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        // Reset only after the release, so the join completes and the worker has set returned.
        model.reset(); // joins the task, which returns now
        EXPECT_TRUE(returned);
    }
}

// A long decode stops at its next step once called off, so a quit does not wait out the limit
// for it.
TEST(LoadingAtQuitTest, ALongDecodeIsCalledOffBeforeTheWait) {
    test::QueueExecutor executor;
    AppModel::Services services;
    services.executor = &executor;
    // The loader yields until progress reports a call-off and then throws. It can end only through
    // stopLoads.
    services.loadFile = [](const std::string&, const LoadProgress& progress) -> LoadedTrack {
        while (!progress.cancelled()) std::this_thread::yield();
        throw std::runtime_error("called off");
    };
    auto model = AppModel::create(false, std::move(services));
    model->load("/music/long.flac", 0);
    model->load("/music/longer.flac", 1);
    // A generous limit: the wait ends when the decodes do, and runs out only when they were
    // never called off.
    EXPECT_TRUE(model->stopLoads(std::chrono::seconds(60)).empty());
}

} // namespace
} // namespace padloom
