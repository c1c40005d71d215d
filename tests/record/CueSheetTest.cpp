// The cue sheet beside a recording: each track as it became audible in the master, and the
// stretches the recording lost, marked.
#include "RecordHarness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <sstream>

namespace padloom {
namespace {

using namespace test;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CueSheetTimes, CountInSeventyFifthsOfASecondRoundedDown) {
    const struct {
        std::uint64_t frame;
        double rate;
        const char* expected;
    } cases[] = {
        {0, 48000, "00:00:00"},        {639, 48000, "00:00:00"},     {640, 48000, "00:00:01"},
        {48000, 48000, "00:01:00"},    {44100 * 61 + 588, 44100, "01:01:01"},
        {48000ull * 6000, 48000, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(CueSheet::time(c.frame, c.rate), c.expected) << c.frame;
}

TEST(CueSheetEntries, NameEachTrackWhenItBecameAudible) {
    const auto folder = freshFolder("cue");
    auto a = noise(20, 3), b = noise(20, 4), c = noise(20, 5);
    RecordHarness h;
    DeckDriver deck0(h.mixer.deck(0)), deck1(h.mixer.deck(1));
    deck0.load(a.get());
    deck1.load(b.get());
    deck0.play(true);
    Recorder recorder(h.tap, [&](int d, std::uint32_t) -> std::optional<Recorder::TrackInfo> {
        return Recorder::TrackInfo{d == 0 ? "First \"one\"" : "Second", "Artist " + std::to_string(d + 1)};
    });
    std::string error;
    ASSERT_TRUE(recorder.start({folder, {}, kRecordRate, startTime()}, error)) << error;
    h.render(48000);         // deck 1 stopped: silent
    deck1.play(true);        // audible from frame 48000
    h.render(48000);
    h.mixer.deck(1).fader.store(0.0f); // out of the mix
    h.render(4800);
    h.mixer.deck(1).fader.store(1.0f); // back in: a new entry
    h.render(9600);
    recorder.stop();
    recorder.waitFinished();
    const std::string cue = readAll(Recorder::cuePath(recorder.status().path));
    const std::string expected =
        "REM DATE 2026-12-17\n"
        "PERFORMER \"Padloom\"\n"
        "TITLE \"Padloom mix\"\n"
        "FILE \"Padloom 2026-12-17 21-04-33.flac\" WAVE\n"
        "  TRACK 01 AUDIO\n    TITLE \"First 'one'\"\n    PERFORMER \"Artist 1\"\n    REM DECK 1\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Artist 2\"\n    REM DECK 2\n    INDEX 01 00:01:00\n"
        "  TRACK 03 AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Artist 2\"\n    REM DECK 2\n    INDEX 01 " +
        CueSheet::time(48000 * 2 + 4800, kRecordRate) + "\n";
    EXPECT_EQ(cue, expected);
}

// A writer held up long enough for the ring to fill loses frames: counted, marked in the cue
// sheet at the place they were lost, and the file holds everything else in order.
TEST(CueSheetGaps, MarkFramesLostWhenTheWriterFellBehind) {
    const auto folder = freshFolder("overrun");
    auto a = noise(30, 6);
    RecordHarness h;
    DeckDriver(h.mixer.deck(0)).load(a.get());
    DeckDriver(h.mixer.deck(0)).play(true);
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    // The writer asks for the track's name on its first loop: the test holds it there.
    Recorder recorder(h.tap, [&](int, std::uint32_t) -> std::optional<Recorder::TrackInfo> {
        std::unique_lock guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        return Recorder::TrackInfo{"Held", ""};
    });
    std::string error;
    ASSERT_TRUE(recorder.start({folder, {}, kRecordRate, startTime()}, error)) << error;
    h.render(256);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return held; });
    }
    const auto before = static_cast<std::uint64_t>(h.left.size());
    const int lost = 48000;
    h.render(static_cast<int>(RecordTap::kCapacityFrames - before) + lost);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitFor(recorder, [](const Recorder::Status& s) {
        return s.seconds * kRecordRate >= static_cast<double>(RecordTap::kCapacityFrames);
    }));
    h.render(4800); // frames flow again: the overrun is reported with its length
    ASSERT_TRUE(waitFor(recorder, [](const Recorder::Status& s) { return s.overruns == 1; }));
    recorder.stop();
    recorder.waitFinished();
    const Recorder::Status s = recorder.status();
    // The ring takes or drops whole blocks: the figures agree to within one.
    EXPECT_NEAR(s.lostSeconds, lost / kRecordRate, 512 / kRecordRate);
    EXPECT_NEAR(s.seconds + s.lostSeconds, static_cast<double>(h.left.size()) / kRecordRate, 1e-9);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.lostSeconds);
    const std::string cue = readAll(Recorder::cuePath(s.path));
    EXPECT_NE(cue.find("REM GAP " + CueSheet::time(RecordTap::kCapacityFrames, kRecordRate) + " " + seconds + " s \"frames lost: the recording fell behind\""),
              std::string::npos) << cue;
}

} // namespace
} // namespace padloom
