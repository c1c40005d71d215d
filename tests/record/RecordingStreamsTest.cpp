// A recording across output streams: another stream at the same rate (a server restart) goes
// on into the same file with the gap marked; one at another rate ends the file exactly where
// the other rate begins, and says so.
#include "RecordHarness.h"

#include "support/RecordingReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace padloom {
namespace {

using namespace test;

TEST(RecordingStreams, ANewStreamIsAMarkedGapOrAtAnotherRateTheEnd) {
    const struct {
        double nextRate;
        bool goesOn;
    } cases[] = {{48000, true}, {44100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nextRate);
        const auto folder = freshFolder("streams-" + std::to_string(static_cast<int>(c.nextRate)));
        auto a = noise(10, 21);
        RecordHarness h;
        DeckDriver(h.mixer.deck(0)).load(a.get());
        DeckDriver(h.mixer.deck(0)).play(true);
        Recorder recorder(h.tap, {});
        std::string error;
        ASSERT_TRUE(recorder.start({folder, {}, kRecordRate, startTime()}, error)) << error;
        h.render(48000);
        const std::size_t before = h.left.size();
        // The engine's hand-over to the next stream: the gate closes, the mixer follows the
        // server's rate, the next stream's token opens it.
        h.gate.close();
        h.mixer.setSampleRate(c.nextRate);
        h.token = h.gate.newToken();
        h.gate.open(h.token);
        h.render(24000);
        ASSERT_TRUE(waitFor(recorder, [&](const Recorder::Status& s) {
            return !s.recording || s.seconds * kRecordRate >= static_cast<double>(h.left.size());
        }));
        EXPECT_EQ(recorder.recording(), c.goesOn);
        recorder.stop();
        recorder.waitFinished();
        const Recorder::Status s = recorder.status();
        const Decoded d = decodeRecording(s.path);
        ASSERT_TRUE(d.ok) << d.error;
        std::ifstream in(Recorder::cuePath(s.path));
        std::stringstream cue;
        cue << in.rdbuf();
        if (c.goesOn) {
            EXPECT_EQ(s.stopReason, "");
            EXPECT_EQ(d.frames(), h.left.size());
            EXPECT_NE(cue.str().find("REM GAP " + CueSheet::time(before, kRecordRate)), std::string::npos) << cue.str();
            EXPECT_NE(cue.str().find("\"the audio output restarted\""), std::string::npos) << cue.str();
        } else {
            EXPECT_EQ(s.stopReason, "the audio output moved to 44100 Hz");
            EXPECT_EQ(d.frames(), before) << "nothing at the other rate in the file";
            EXPECT_EQ(d.rate, 48000);
        }
    }
}

} // namespace
} // namespace padloom
