// What the state trace prints about a track's memory: hot cues set, moved and cleared, the
// cue point, the saved loops and the beat-grid nudge, read from the decks as they stand.
#include "app/StateTrace.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace padloom {
namespace {

using Lines = std::vector<std::string>;

TEST(MemoryTraceTest, EachChangeOfATracksMemoryIsOneLine) {
    const auto model = AppModel::create();
    StateTrace::Look before = StateTrace::look(*model);
    model->install(1, test::makeTrack(30));
    StateTrace::Look after = StateTrace::look(*model);
    const auto lines = StateTrace::changes(before, after);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "deck 2 cue at 0.00"), lines.end());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("beat grid"), std::string::npos) << "a grid as analysed is no news: " << line;

    struct Step {
        std::function<void(AppModel&)> act;
        Lines lines;
    };
    const Step steps[] = {
        {[](AppModel& m) { m.seek(1, 12.345); m.hotCueDown(1, 2); }, {"deck 2 hot cue 3 at 12.35"}},
        {[](AppModel& m) { m.seek(1, 3); m.cueDown(1); }, {"deck 2 cue at 3.00"}},
        {[](AppModel& m) { m.nudgeBeatGrid(1, -AppModel::kGridNudgeBeats); }, {"deck 2 beat grid -0.031 s"}},
        {[](AppModel& m) { m.nudgeBeatGrid(1, AppModel::kGridNudgeBeats); }, {"deck 2 beat grid +0.000 s"}},
        {[](AppModel& m) { m.seek(1, 4); m.toggleLoop(1); m.saveLoop(1); }, {"deck 2 saved loops: 4.00-6.00"}},
        {[](AppModel& m) { m.clearHotCue(1, 2); }, {"deck 2 hot cue 3 cleared"}},
        {[](AppModel& m) { m.clearHotCue(1, 2); }, {}},
    };
    for (const Step& s : steps) {
        before = StateTrace::look(*model);
        s.act(*model);
        after = StateTrace::look(*model);
        EXPECT_EQ(StateTrace::changes(before, after), s.lines);
    }
}

} // namespace
} // namespace padloom
