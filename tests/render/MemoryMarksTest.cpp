// Hot cues and saved loops on the picture: each hot cue in its colour, with its flag, on the
// lane and on the overview where its time lies; gone once deleted.
#include "GuiApp.h"
#include "core/AppModel.h"
#include "render/Snapshot.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace padloom {
namespace {

constexpr double kWidth = 1472, kHeight = 876;

// A track whose lane shows its waveform (band points for its whole length).
LoadedTrack drawnTrack(double seconds) {
    LoadedTrack t = test::makeTrack(seconds);
    auto wave = std::make_shared<Waveform>(*t.wave);
    wave->count = static_cast<std::int64_t>(seconds * 150);
    wave->low.assign(static_cast<std::size_t>(wave->count), 0.2f);
    wave->mid = wave->low;
    wave->high = wave->low;
    wave->analysed = seconds;
    t.wave = wave;
    return t;
}

bool near(QRgb pixel, std::uint32_t rgb) {
    return std::abs(qRed(pixel) - int((rgb >> 16) & 0xFF)) <= 10 &&
           std::abs(qGreen(pixel) - int((rgb >> 8) & 0xFF)) <= 10 && std::abs(qBlue(pixel) - int(rgb & 0xFF)) <= 10;
}

// At least 60 % covered by `rgb` over the dark well (an antialiased edge of a thin line).
bool mostly(QRgb pixel, std::uint32_t rgb) {
    const int c[] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int want[] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (c[i] < 0.6 * want[i] || c[i] > want[i] + 25) return false;
    return true;
}

TEST(MemoryMarksTest, AHotCueShowsInItsColourOnTheLaneAndTheOverviewUntilDeleted) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->install(0, drawnTrack(40));
    model->seek(0, 10);
    model->hotCueDown(0, 2);
    model->hotCueUp(0, 2);
    model->setHotCue(0, 3, HotCue{30, 0x123456}); // a colour from elsewhere (an import)
    model->seek(0, 9); // the cue a second right of the playhead
    QImage picture = Snapshot::render(*model, kWidth, kHeight, 1000, 1, nullptr);
    const Layout& L = model->layout();
    const Rect& lane = L.lanes[0];
    const Rect& overview = L.decks[0].overview;
    const double laneX = lane.midX() + lane.width() / AppModel::kLaneSecondsAtTempo1;
    const auto overviewX = [&](double t) { return overview.minX() + overview.width() * t / 40; };
    // Inside each flag, clear of its number: the flag's top left corner.
    const auto flag = [&](double x, const Rect& r) {
        return picture.pixel(static_cast<int>(std::lround(x + 1.5)), static_cast<int>(std::lround(r.minY() + 1.5)));
    };
    EXPECT_TRUE(near(flag(laneX, lane), kHotCueColours[2])) << std::hex << flag(laneX, lane);
    EXPECT_TRUE(near(flag(overviewX(10), overview), kHotCueColours[2])) << std::hex << flag(overviewX(10), overview);
    EXPECT_TRUE(near(flag(overviewX(30), overview), 0x123456)) << "a stored colour is drawn as it is";
    // The line runs the lane's height.
    EXPECT_TRUE(mostly(picture.pixel(static_cast<int>(std::floor(laneX)), static_cast<int>(lane.maxY() - 8)),
                       kHotCueColours[2]))
        << std::hex << picture.pixel(static_cast<int>(std::floor(laneX)), static_cast<int>(lane.maxY() - 8));

    model->clearHotCue(0, 2);
    picture = Snapshot::render(*model, kWidth, kHeight, 1000.1, 1, nullptr);
    EXPECT_FALSE(near(flag(laneX, lane), kHotCueColours[2]));
    EXPECT_FALSE(near(flag(overviewX(10), overview), kHotCueColours[2]));
}

} // namespace
} // namespace padloom
