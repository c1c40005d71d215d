// The headphone cue buttons as drawn: in the deck's colour while the deck is cued, plain
// otherwise, at one and two pixels a point and at the window's smallest and usual sizes; and
// their live boxes clear of every other control's.
#include "GuiApp.h"
#include "core/AppModel.h"
#include "render/Control.h"
#include "render/Snapshot.h"
#include "render/SurfaceControls.h"
#include "render/Theme.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

namespace padloom {
namespace {

struct Case {
    double width, height, scale;
};

// The colour at a spot of deck d's button that the glyph leaves bare: left of the left ear cup.
QColor bodyColour(const QImage& image, const Layout& l, int d, double scale) {
    const Rect& b = l.decks[d].phonesRect;
    return image.pixelColor(static_cast<int>((b.minX() + 0.12 * b.width()) * scale),
                            static_cast<int>(b.midY() * scale));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

std::string text(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

class HeadphoneButtonView : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        test::ensureGuiApp();
        model->loadDemos(true);
    }
    std::shared_ptr<AppModel> model = AppModel::create();
};

TEST_P(HeadphoneButtonView, ACuedDeckLightsItsButtonInItsColour) {
    const Case c = GetParam();
    double t = 1000;
    const auto draw = [&] { return Snapshot::render(*model, c.width, c.height, t += 0.1, c.scale, nullptr); };

    QImage image = draw();
    ASSERT_FALSE(image.isNull());
    const Layout& l = model->layout();
    for (int d = 0; d < 2; ++d) {
        EXPECT_TRUE(near(bodyColour(image, l, d, c.scale), Theme::part)) << d << ": " << text(bodyColour(image, l, d, c.scale));
    }

    model->setHeadphoneCue(1, true);
    image = draw();
    EXPECT_TRUE(near(bodyColour(image, l, 1, c.scale), Theme::deck[1])) << text(bodyColour(image, l, 1, c.scale));
    EXPECT_TRUE(near(bodyColour(image, l, 0, c.scale), Theme::part)) << "deck 1 is not cued";

    model->setHeadphoneCue(0, true);
    image = draw();
    EXPECT_TRUE(near(bodyColour(image, l, 0, c.scale), Theme::deck[0])) << text(bodyColour(image, l, 0, c.scale));
    EXPECT_TRUE(near(bodyColour(image, l, 1, c.scale), Theme::deck[1]));

    // Controller mode: the DJ software keeps the switch, so the local one is not shown.
    model->setControllerMode(true);
    image = draw();
    for (int d = 0; d < 2; ++d) EXPECT_TRUE(near(bodyColour(image, l, d, c.scale), Theme::part)) << d;
}

TEST_P(HeadphoneButtonView, ItsLiveBoxIsClearOfEveryOtherControlsBoxes) {
    const Case c = GetParam();
    model->frame({c.width, c.height}, 1000);
    const Renderer renderer(*model, model->layout(), 1000);
    const auto boxesOf = [&](const Control& control) {
        std::vector<Renderer::LivePart> parts;
        control.liveParts(parts, renderer);
        std::vector<Rect> out;
        for (const auto& part : parts) out.insert(out.end(), part.boxes.begin(), part.boxes.end());
        return out;
    };
    const SurfaceControls& controls = surfaceControls();
    std::vector<const Control*> others = controls.plate(0);
    for (const Control* c : controls.plate(1)) others.push_back(c);
    others.push_back(&controls.crossfader);
    for (int d = 0; d < 2; ++d) {
        const Control& phones = controls.decks[static_cast<std::size_t>(d)].phones;
        const auto mine = boxesOf(phones);
        ASSERT_EQ(mine.size(), 1u);
        const Rect& a = mine[0];
        for (const Control* other : others) {
            if (other == &phones) continue;
            for (const Rect& b : boxesOf(*other)) {
                const bool overlap = a.minX() < b.maxX() && b.minX() < a.maxX() &&
                                     a.minY() < b.maxY() && b.minY() < a.maxY();
                EXPECT_FALSE(overlap) << "deck " << d << " against " << typeid(*other).name();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeadphoneButtonView,
                         ::testing::Values(Case{1120, 692, 1}, Case{1120, 692, 2}, Case{1472, 876, 1},
                                           Case{1472, 876, 2}, Case{2560, 1440, 2}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.width)) + "x" +
                                    std::to_string(int(info.param.height)) + "_scale" +
                                    std::to_string(int(info.param.scale));
                         });

} // namespace
} // namespace padloom
