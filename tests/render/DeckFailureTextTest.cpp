// A failed load on the deck panel: a deck with a track keeps showing its title and says what
// failed on the line below; an empty deck shows the failure and its reason.
#include "GuiApp.h"
#include "render/Renderer.h"
#include "render/Theme.h"
#include "render/Typography.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

const QColor kBase(28, 29, 33);

QImage staticLayer(const AppModel& m) {
    QImage img = makeCanvasImage(1440, 900, 2);
    img.fill(kBase);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(2, 2);
    const Renderer r(m, m.layout(), 0);
    r.drawStatic(p);
    return img;
}

// Pixels in the rectangle (points) that differ between two pictures.
int differing(const QImage& a, const QImage& b, const Rect& r) {
    int n = 0;
    for (int y = static_cast<int>(r.minY() * 2); y < static_cast<int>(r.maxY() * 2); ++y)
        for (int x = static_cast<int>(r.minX() * 2); x < static_cast<int>(r.maxX() * 2); ++x)
            n += a.pixelColor(x, y) != b.pixelColor(x, y);
    return n;
}

// Pixels in the rectangle drawn in the warning colour.
int hotPixels(const QImage& img, const Rect& r) {
    int n = 0;
    for (int y = static_cast<int>(r.minY() * 2); y < static_cast<int>(r.maxY() * 2); ++y)
        for (int x = static_cast<int>(r.minX() * 2); x < static_cast<int>(r.maxX() * 2); ++x)
            n += img.pixelColor(x, y) == Theme::hot;
    return n;
}

TEST(DeckFailureText, APlayingTrackKeepsItsTitleAndTheFailureGoesBelow) {
    test::ensureGuiApp();
    auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    model->install(0, test::makeTrack(30, 44100, 120.0, 0, {}, "Old Title"));
    model->togglePlay(0);
    const Rect P = model->layout().decks[0].panel;
    const Rect titleRow{P.minX() + 12, P.minY() + 50, P.width() - 24, 18};
    const Rect secondRow{P.minX() + 12, P.minY() + 72, P.width() - 24, 14};

    const QImage before = staticLayer(*model);
    Deck& D = model->deck(0);
    D.error = "Couldn't load broken.mp3";
    D.errorReason = "The file contains no audio.";
    const QImage failed = staticLayer(*model);

    EXPECT_EQ(differing(before, failed, titleRow), 0) << "the title gave way to the failure";
    EXPECT_GT(differing(before, failed, secondRow), 50);
    EXPECT_GT(hotPixels(failed, secondRow), 20);
    EXPECT_EQ(hotPixels(failed, titleRow), 0);
}

// A track that ended early plays; the line under its title says so in the warning colour.
TEST(DeckFailureText, ATrackThatEndedEarlySaysSoUnderItsTitle) {
    test::ensureGuiApp();
    auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    LoadedTrack track = test::makeTrack(30, 44100, 120.0, 0, {}, "Cut Track");
    model->install(0, track);
    const Rect P = model->layout().decks[0].panel;
    const Rect titleRow{P.minX() + 12, P.minY() + 50, P.width() - 24, 18};
    const Rect secondRow{P.minX() + 12, P.minY() + 72, P.width() - 24, 14};
    const QImage whole = staticLayer(*model);
    track.notice = "The file ended early: damaged after 0:02.";
    model->install(0, track);
    const QImage cut = staticLayer(*model);
    EXPECT_EQ(differing(whole, cut, titleRow), 0);
    EXPECT_EQ(hotPixels(whole, secondRow), 0);
    EXPECT_GT(hotPixels(cut, secondRow), 20);
}

TEST(DeckFailureText, AnEmptyDeckShowsTheFailureAndItsReason) {
    test::ensureGuiApp();
    auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    const Rect P = model->layout().decks[1].panel;
    const Rect titleRow{P.minX() + 12, P.minY() + 50, P.width() - 24, 18};
    const Rect secondRow{P.minX() + 12, P.minY() + 72, P.width() - 24, 14};
    Deck& D = model->deck(1);
    ASSERT_FALSE(D.track);
    D.error = "Couldn't load broken.mp3";
    const QImage headline = staticLayer(*model);
    D.errorReason = "The file contains no audio.";
    const QImage reasoned = staticLayer(*model);

    EXPECT_GT(hotPixels(headline, titleRow), 20);
    EXPECT_EQ(differing(headline, reasoned, titleRow), 0);
    EXPECT_GT(differing(headline, reasoned, secondRow), 50); // the reason, below
    EXPECT_GT(hotPixels(reasoned, secondRow), 20);
}

} // namespace
} // namespace padloom
