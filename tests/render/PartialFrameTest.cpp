// A window that repaints only the area the DeckView reports as changed shows, after any
// sequence of frames, exactly the picture of a whole repaint; and the area stays small while
// decks play.
#include "GuiApp.h"
#include "core/FeedbackMap.h"
#include "support/FeedbackMessages.h"
#include "core/TouchRouter.h"
#include "render/DeckView.h"
#include "render/Renderer.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace padloom {
namespace {

constexpr double kWidth = 1472, kHeight = 880;
// The canvas lies this many device pixels down its device, as a window's view lies below
// its menu bar.
constexpr int kOffset = 19;

// Largest channel difference between two pictures of one size; `where` gets the box of the
// pixels that differ by more than 2.
int worstChannel(const QImage& a, const QImage& b, QRect* where = nullptr) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])),
                              std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])),
                              std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            const int here = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                                       std::abs(qGreen(p[col]) - qGreen(q[col])),
                                       std::abs(qBlue(p[col]) - qBlue(q[col])),
                                       std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            if (where && here > 2) *where |= QRect(col, row, 1, 1);
        }
    }
    return worst;
}

double areaOf(const QRegion& r) {
    double a = 0;
    for (const QRect& x : r)
        a += static_cast<double>(x.width()) * x.height();
    return a;
}

class PartialFrame : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        test::ensureGuiApp();
        view.setViewState(&windowState);
        model->loadDemos(true);
        advance();
    }
    double scale() const { return GetParam(); }
    void advance() { model->frame({kWidth, kHeight}, time += 1.0 / 60); }
    LiveInputs inputs() const {
        const TouchRouter* router = model->existingRouter();
        return router ? gatherInputs(*router) : LiveInputs{};
    }

    // One frame as the window paints it: the changed boxes alone, onto the picture the
    // earlier frames left.
    QRegion paintChanges() {
        const LiveInputs in = inputs();
        const std::vector<QRect> boxes = view.changes(*model, kWidth, kHeight, time, scale(), &in);
        if (window.isNull()) window = makeCanvasImage(kWidth, kHeight + kOffset / scale(), scale());
        QPainter p(&window);
        p.translate(0, kOffset);
        p.scale(scale(), scale());
        view.paint(p, *model, kWidth, kHeight, time, scale(), &in, &boxes);
        QRegion area;
        for (const QRect& r : boxes)
            area += r;
        return area;
    }
    // The same frame painted whole by a view with nothing cached.
    QImage wholeFrame() const {
        const LiveInputs in = inputs();
        QImage image = makeCanvasImage(kWidth, kHeight + kOffset / scale(), scale());
        QPainter p(&image);
        p.translate(0, kOffset);
        p.scale(scale(), scale());
        DeckView fresh;
        fresh.setViewState(&windowState);
        fresh.paint(p, *model, kWidth, kHeight, time, scale(), &in);
        return image;
    }

    std::shared_ptr<AppModel> model = AppModel::create();
    ViewState windowState;
    DeckView view;
    QImage window;
    double time = 1000;
};

TEST_P(PartialFrame, EveryFrameOfASessionMatchesAWholeRepaint) {
    struct Step {
        const char* what;
        std::function<void(AppModel&)> change;
    };
    const auto play = [](AppModel& m) {
        for (int d = 0; d < 2; ++d) {
            m.deck(d).pos += 1.0 / 60;
            m.deck(d).level = 0.3f + 0.1f * static_cast<float>(d);
        }
        m.masterL = 0.6f;
        m.masterR = 0.9f;
    };
    const Step steps[] = {
        {"both decks start",
         [](AppModel& m) {
             m.seek(0, 21.4);
             m.seek(1, 17.3);
             m.togglePlay(0);
             m.togglePlay(1);
         }},
        {"a frame of play", play},
        {"another frame of play", play},
        {"a knob and the crossfader turn",
         [&](AppModel& m) {
             play(m);
             m.setRaw(ControlID::eqHigh(0), 0.8);
             m.setRaw(ControlID::crossfader(), 0.2);
         }},
        {"the tempo slider and a fader move",
         [&](AppModel& m) {
             play(m);
             m.setRaw(ControlID::tempo(1), 0.7);
             m.setRaw(ControlID::fader(0), 0.4);
         }},
        {"a loop is set",
         [&](AppModel& m) {
             play(m);
             m.toggleLoop(0);
         }},
        {"a seek far ahead", [](AppModel& m) { m.seek(1, 60.25); }},
        {"the meters fall silent",
         [](AppModel& m) {
             m.deck(0).level = m.deck(1).level = 0;
             m.masterL = m.masterR = 0;
         }},
        {"a new analysis snapshot of deck 1's track",
         [](AppModel& m) {
             auto wave = std::make_shared<Waveform>(*m.deck(0).wave);
             for (float& v : wave->ovLow)
                 v *= 0.5f;
             wave->analysed = wave->duration / 2;
             m.deck(0).wave = wave;
         }},
        {"a file is dragged over deck 2", [this](AppModel&) { windowState.dropTarget = 1; }},
        {"the drag leaves", [this](AppModel&) { windowState.dropTarget = std::nullopt; }},
        {"deck 1 pauses", [](AppModel& m) { m.togglePlay(0); }},
        {"the keys sheet opens", [this](AppModel&) { windowState.showKeys = true; }},
        {"the keys sheet closes", [this](AppModel&) { windowState.showKeys = false; }},
        {"controller mode", [](AppModel& m) { m.setControllerMode(true); }},
        {"back from controller mode", [](AppModel& m) { m.setControllerMode(false); }},
    };
    paintChanges();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*model);
        advance();
        const QRegion painted = paintChanges();
        if (std::getenv("PARTIAL_DEBUG")) {
            for (const QRect& r : painted)
                std::printf("  %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
        }
        QRect where;
        const int worst = worstChannel(window, wholeFrame(), &where);
        EXPECT_LE(worst, 2) << "device pixels " << where.x() << "," << where.y() << " "
                            << where.width() << "x" << where.height();
        if (worst > 2) {
            window.save(QStringLiteral("partial-window-%1.png").arg(scale()));
            wholeFrame().save(QStringLiteral("partial-whole-%1.png").arg(scale()));
            return;
        }
    }
}

// In controller mode what the DJ software feeds back shows on the surface; each frame of it
// repaints what it changed, and the PLAY light is lit by the fed-back state alone.
TEST_P(PartialFrame, FeedbackFramesInControllerModeMatchAWholeRepaint) {
    using namespace FeedbackMap;
    const auto feed = [](AppModel& m, const std::vector<MidiEvent>& events) {
        for (const MidiEvent& e : events) m.feedback(e);
    };
    const auto cc = [](int channel, std::uint8_t number, std::uint8_t v) {
        return test::midiEvent(static_cast<std::uint8_t>(0xB0 | channel), number, v);
    };
    // Whether the PLAY ring of deck d shows the play colour somewhere on its right-hand side.
    const auto playLit = [&](int d) {
        const Layout::DeckLayout& DL = model->layout().decks[d];
        const Point c = DL.buttons[1];
        const double r = DL.buttonRadius - 1.5;
        for (double dx = -2; dx <= 2; dx += 0.5) {
            const QColor px = window.pixelColor(static_cast<int>((c.x + r + dx) * scale()),
                                                static_cast<int>(c.y * scale()) + kOffset);
            if (std::abs(px.red() - Theme::play.red()) < 30 && std::abs(px.green() - Theme::play.green()) < 30 &&
                std::abs(px.blue() - Theme::play.blue()) < 30)
                return true;
        }
        return false;
    };
    model->setControllerMode(true);
    advance();
    paintChanges();
    EXPECT_FALSE(playLit(0)) << "without an answer the PLAY light is off";
    struct Step {
        const char* what;
        std::function<void(AppModel&)> change;
        std::optional<bool> deck1PlayLit{}; // what deck 1's PLAY light must show after it
    };
    const Step steps[] = {
        {"deck 1 plays in the DJ software",
         [&](AppModel& m) {
             feed(m, {test::stateNote(0, kLoadedNote, true), test::stateNote(0, kPlayNote, true)});
             feed(m, test::fineValue(0, kDurationCC, 200));
             feed(m, test::positionValue(0, 0.25));
             feed(m, test::fineValue(0, kBpmCC, 4000));
         },
         true},
        {"its position moves on",
         [&](AppModel& m) {
             feed(m, test::positionValue(0, 0.26));
             feed(m, {cc(0, kLevelCC, 90), cc(2, kLevelCC, 100), cc(2, kMasterRightCC, 80)});
         }},
        {"deck 2 answers with sync, a loop and a tempo",
         [&](AppModel& m) {
             feed(m, {test::stateNote(1, kLoadedNote, true), test::stateNote(1, kSyncNote, true),
                      test::stateNote(1, kLoopNote, true), cc(1, kBeatPhaseCC, 40), cc(0, kBeatPhaseCC, 20)});
             feed(m, test::fineValue(1, kLoopLengthCC, 256));
             feed(m, test::fineValue(1, kTempoCC, 7800));
             feed(m, test::fineValue(1, kBpmCC, 3840));
         }},
        {"the cue light of deck 2", [&](AppModel& m) { feed(m, {test::stateNote(1, kCueNote, true)}); }},
        {"deck 1 stops and is emptied",
         [&](AppModel& m) {
             feed(m, {test::stateNote(0, kPlayNote, false), test::stateNote(0, kLoadedNote, false)});
         },
         false},
        {"deck 1 plays again", [&](AppModel& m) { feed(m, {test::stateNote(0, kPlayNote, true)}); }, true},
        {"back from controller mode", [](AppModel& m) { m.setControllerMode(false); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*model);
        advance();
        paintChanges();
        QRect where;
        const int worst = worstChannel(window, wholeFrame(), &where);
        EXPECT_LE(worst, 2) << "device pixels " << where.x() << "," << where.y() << " "
                            << where.width() << "x" << where.height();
        if (worst > 2) return;
        if (step.deck1PlayLit) {
            EXPECT_EQ(playLit(0), *step.deck1PlayLit);
        }
    }
}

// A lane's strip paints its opaque part over the well without the static layer beneath:
// there the static layer must hold the well's colour alone, at every scale.
TEST_P(PartialFrame, EachLanesOpaqueStripLiesOnThePlainWell) {
    QImage image = makeCanvasImage(kWidth, kHeight, scale());
    QPainter p(&image);
    p.scale(scale(), scale());
    const Renderer renderer(*model, model->layout(), 0);
    renderer.drawStatic(p);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Renderer::LaneStrip lane = renderer.laneStrip(i, p.deviceTransform());
        ASSERT_FALSE(lane.opaque.isEmpty());
        EXPECT_TRUE(lane.strip.contains(lane.opaque));
        EXPECT_GE(lane.opaque.width(), lane.strip.width() - 8 * scale());
        int other = 0;
        for (int y = lane.opaque.top(); y <= lane.opaque.bottom(); ++y) {
            for (int x = lane.opaque.left(); x <= lane.opaque.right(); ++x)
                other += image.pixel(x, y) != Theme::well.rgb();
        }
        EXPECT_EQ(other, 0);
    }
    model->setControllerMode(true);
    EXPECT_TRUE(
        Renderer(*model, model->layout(), 0).laneStrip(0, p.deviceTransform()).opaque.isEmpty())
        << "no strip, nothing opaque";
}

TEST_P(PartialFrame, APlayingFrameRepaintsLittleAndAStillOneNothing) {
    model->seek(0, 21.4);
    model->seek(1, 17.3);
    model->togglePlay(0);
    model->togglePlay(1);
    advance();
    paintChanges();
    for (int d = 0; d < 2; ++d)
        model->deck(d).pos += 1.0 / 60;
    advance();
    const double playing = areaOf(paintChanges());
    EXPECT_GT(playing, 0);
    EXPECT_LT(playing, 0.35 * kWidth * kHeight);
    // With the frame time held, nothing moves.
    EXPECT_TRUE(paintChanges().isEmpty());
    EXPECT_EQ(view.staticRedraws(), 1);
    // The lanes' plain wells are filled, not copied, in the frames the session test compares.
    EXPECT_EQ(view.plainAreas(), 2u);
}

TEST_P(PartialFrame, AnAnalysisSnapshotRedrawsTheOverviewAlone) {
    paintChanges();
    auto wave = std::make_shared<Waveform>(*model->deck(1).wave);
    wave->analysed = wave->duration / 3;
    model->deck(1).wave = wave;
    advance();
    const QRegion area = paintChanges();
    EXPECT_EQ(view.staticRedraws(), 1);
    EXPECT_EQ(view.overviewRedraws(), 1);
    EXPECT_LT(areaOf(area), 0.25 * kWidth * kHeight);
    EXPECT_LE(worstChannel(window, wholeFrame()), 2);
}

INSTANTIATE_TEST_SUITE_P(Scales, PartialFrame, ::testing::Values(1.0, 1.5, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "x" + std::to_string(static_cast<int>(info.param * 10));
                         });

} // namespace
} // namespace padloom
