// The side panel's pieces drawn alone: each keeps its ink inside its own deck's panel in every
// mode, draws nothing on a panel too narrow to show, and lights what its deck's state says
// (the lamps, the beat cell, the key lock, the loop) and nothing else.
#include "GuiApp.h"
#include "core/FeedbackMap.h"
#include "render/Chrome.h"
#include "render/Typography.h"
#include "support/FeedbackMessages.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <string>
#include <vector>

namespace padloom {
namespace {

constexpr double kScale = 2;

// The pieces of deck i's panel with their names.
std::vector<std::pair<std::string, const Control*>> pieces(int i) {
    const Chrome::Panel& P = chrome().panels[static_cast<std::size_t>(i)];
    return {{"body", &P.body},   {"title", &P.title}, {"time", &P.time},   {"bpm", &P.bpm},
            {"tempo", &P.tempo}, {"key lock", &P.keyLock}, {"lamps", &P.lamps}, {"beat", &P.beat},
            {"loop", &P.loop}};
}

// One piece's static (or text) drawing alone on a transparent canvas.
QImage drawn(const AppModel& m, const Control& c, bool text) {
    const Size size = m.layout().size;
    QImage image = makeCanvasImage(size.width, size.height, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(kScale, kScale);
    const Renderer r(m, m.layout(), 0);
    if (text) {
        c.drawText(p, r);
    } else {
        c.drawStatic(p, r);
    }
    return image;
}

// Inked pixels inside and outside `area` (points).
std::pair<long, long> ink(const QImage& image, const Rect& area) {
    const QRectF inside(area.minX() * kScale, area.minY() * kScale, area.width() * kScale,
                        area.height() * kScale);
    long in = 0, out = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            (inside.contains(QPointF(x + 0.5, y + 0.5)) ? in : out)++;
        }
    }
    return {in, out};
}

void feed(AppModel& m, const std::vector<MidiEvent>& events) {
    for (const MidiEvent& e : events) m.feedback(e);
}

class Accepting : public MidiSink {
  public:
    bool send(std::uint8_t, std::uint8_t, std::uint8_t) override { return true; }
};

TEST(PanelReadouts, EachPieceInksOnlyItsOwnDecksPanelInEveryMode) {
    test::ensureGuiApp();
    using namespace FeedbackMap;
    AppModel::Services services;
    services.midiPort = std::make_unique<Accepting>();
    const auto model = AppModel::create(true, std::move(services));
    model->frame({1440, 900}, 1000);
    model->install(0, test::makeTrack(200, 44100, 124.0, 0.2, {}, "A title far too long for the panel it stands in"));
    model->install(1, test::makeTrack(90, 44100, std::nullopt));
    model->seek(0, 61.37);
    model->togglePlay(0);
    model->toggleLoop(0);
    model->deck(1).keylock = true;
    const std::vector<std::pair<const char*, std::function<void(AppModel&)>>> modes = {
        {"decks", [](AppModel&) {}},
        {"controller mode without an answer", [](AppModel& m) { m.setControllerMode(true); }},
        {"controller mode with the DJ software's answer",
         [](AppModel& m) {
             feed(m, {test::stateNote(0, kLoadedNote, true), test::stateNote(0, kPlayNote, true),
                      test::stateNote(1, kLoadedNote, true), test::stateNote(1, kLoopNote, true)});
             feed(m, test::fineValue(0, kDurationCC, 200));
             feed(m, test::positionValue(0, 0.4));
         }},
    };
    for (const auto& [what, set] : modes) {
        SCOPED_TRACE(what);
        set(*model);
        model->frame({1440, 900}, 1000);
        for (int i = 0; i < 2; ++i) {
            // Antialiased edges may reach a pixel past the panel's rounded body.
            const Rect panel = model->layout().decks[i].panel;
            const Rect area{panel.minX() - 1, panel.minY() - 1, panel.width() + 2, panel.height() + 2};
            long textInk = 0;
            for (const auto& [name, control] : pieces(i)) {
                SCOPED_TRACE("deck " + std::to_string(i + 1) + " " + name);
                for (const bool text : {false, true}) {
                    const auto [in, out] = ink(drawn(*model, *control, text), area);
                    EXPECT_EQ(out, 0) << (text ? "text" : "static");
                    if (text) textInk += in;
                }
            }
            EXPECT_GT(textInk, 1000) << "deck " << i + 1 << "'s read-outs drew";
        }
    }
}

TEST(PanelReadouts, APanelTooNarrowToShowHasNoneOfItsPieces) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->setOverlay(true);
    model->frame({640, 450}, 1000);
    model->install(0, test::makeTrack(30));
    ASSERT_LE(model->layout().decks[0].panel.width(), Renderer::kMinPanelWidth);
    for (const auto& [name, control] : pieces(0)) {
        SCOPED_TRACE(name);
        for (const bool text : {false, true}) {
            EXPECT_EQ(ink(drawn(*model, *control, text), {0, 0, 640, 450}).first, 0);
        }
    }
}

// The lamps light one by one with their states, each in its own cell: a lamp's light changes
// the text layer only on its own row's side of the panel.
TEST(PanelReadouts, EachLampLightsWithItsStateInItsOwnCell) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    model->install(0, test::makeTrack(60, 44100, 120.0));
    model->install(1, test::makeTrack(60, 44100, 120.0));
    model->setQuantize(false);
    model->master = 1;
    const Control& lamps = chrome().panels[0].lamps;
    const Layout::PanelRows rows(model->layout().decks[0]);
    const double mid = (rows.left + rows.right) / 2;
    const QImage dark = drawn(*model, lamps, true);
    EXPECT_EQ(ink(dark, model->layout().decks[0].panel).first, 0) << "no lamp lit";
    struct Case {
        const char* lamp;
        std::function<void(AppModel&, bool)> set;
        bool right, lower; // its cell
    };
    const Case cases[] = {
        {"playing", [](AppModel& m, bool on) { if (m.deck(0).playing != on) m.togglePlay(0); }, false, false},
        {"sync", [](AppModel& m, bool on) { m.deck(0).sync = on; }, true, false},
        {"master", [](AppModel& m, bool on) { m.master = on ? 0 : 1; }, false, true},
        {"quantize", [](AppModel& m, bool on) { m.setQuantize(on); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lamp);
        c.set(*model, true);
        const QImage lit = drawn(*model, lamps, true);
        c.set(*model, false);
        const Rect cell{c.right ? mid : rows.left, c.lower ? rows.syncRow + 12 : rows.syncRow - 12,
                        (rows.right - rows.left) / 2, 24};
        const auto [in, out] = ink(lit, cell);
        EXPECT_GT(in, 40);
        EXPECT_EQ(out, 0);
    }
}

// The beat cell follows the play position through the bar, the bar's first beat in ink and
// the others in the deck's colour; the key lock fills its key while on.
TEST(PanelReadouts, TheBeatCellFollowsThePositionAndTheKeyLockFillsWhileOn) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    model->install(0, test::makeTrack(60, 44100, 120.0, 0.0)); // a beat every half second
    const Layout::PanelRows rows(model->layout().decks[0]);
    const Control& beat = chrome().panels[0].beat;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        model->seek(0, 0.5 * k + 0.25);
        const QImage image = drawn(*model, beat, true);
        const double x = rows.right - 100 + 26 * (k % 4);
        EXPECT_EQ(ink(image, {x, rows.beatRow - 3, 22, 6}).second, 0);
        const QColor centre = image.pixelColor(static_cast<int>((x + 11) * kScale),
                                               static_cast<int>(rows.beatRow * kScale));
        EXPECT_EQ(centre.rgb(), (k % 4 == 0 ? Theme::ink : Theme::deck[0]).rgb());
    }
    const Control& keyLock = chrome().panels[0].keyLock;
    const Rect& K = rows.keylock;
    const auto corner = [&](const QImage& image) {
        return image.pixelColor(static_cast<int>((K.minX() + 0.3 * K.height()) * kScale),
                                static_cast<int>((K.minY() + 2) * kScale)).rgb();
    };
    EXPECT_EQ(corner(drawn(*model, keyLock, true)), Theme::panel.rgb());
    model->deck(0).keylock = true;
    EXPECT_EQ(corner(drawn(*model, keyLock, true)), Theme::ink.rgb());
}

} // namespace
} // namespace padloom
