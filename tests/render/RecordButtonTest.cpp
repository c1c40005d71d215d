// The record button: its words for each state, shortened to fit, and drawn where the layout
// puts it (the top bar, or the footer when the bar has no room) only when there is a recorder.
#include "GuiApp.h"
#include "render/RecordButton.h"
#include "render/Renderer.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

TEST(RecordButtonWords, SayWhatIsRecordedForEachState) {
    test::ensureGuiApp();
    const struct {
        bool on, controller;
        double seconds;
        std::uint64_t bytes, overruns;
        double width;
        const char* expected;
    } cases[] = {
        {false, false, 0, 0, 0, 176, "Rec"},
        {false, true, 0, 0, 0, 176, "Nothing to record"},
        {true, false, 62.9, 12'345'678, 0, 176, "1:02 · 12.3 MB"},
        {true, false, 3725, 999'000, 0, 176, "1:02:05 · 999 kB"},
        {true, false, 10, 2'000'000, 2, 176, "0:10 · 2.0 MB · gaps 2"},
        {true, false, 3725, 412'500'000, 3, 176, "1:02:05 · 412.5 MB"}, // gaps do not fit: dropped first
        {true, false, 3725, 412'500'000, 0, 110, "1:02:05"},
        {true, true, 75, 0, 0, 176, "1:15  nothing to record"},
        {true, true, 75, 0, 0, 110, "1:15  silent"},
    };
    for (const auto& c : cases) {
        const auto model = AppModel::create();
        model->setControllerMode(c.controller);
        model->showRecording({true, c.on, c.seconds, c.bytes, c.overruns, "", ""});
        EXPECT_EQ(RecordButton::label(*model, c.width), c.expected) << c.expected;
    }
}

// Drawn in the live layer, in the layout's box, only with a recorder.
TEST(RecordButtonDrawing, AppearsWithARecorderWhereTheLayoutPutsIt) {
    test::ensureGuiApp();
    for (const Size size : {Size{1472, 900}, Size{1120, 720}}) {
        const auto model = AppModel::create();
        model->frame(size, 1000);
        const Rect box = model->layout().recordButton;
        const auto hot = [&](bool available) {
            AppModel::RecordingShown shown = model->recording();
            shown.available = available;
            shown.on = true;
            model->showRecording(shown);
            QImage img = makeCanvasImage(size.width, size.height, 1);
            img.fill(Qt::black);
            QPainter p(&img);
            Renderer(*model, model->layout(), 0).drawLive(p);
            p.end();
            const QColor dot = img.pixelColor(static_cast<int>(box.minX() + 14), static_cast<int>(box.midY()));
            return dot.red() > 200 && dot.green() < 120;
        };
        EXPECT_FALSE(hot(false)) << size.width;
        EXPECT_TRUE(hot(true)) << size.width;
        const bool inTopBar = model->layout().topBar.contains({box.midX(), box.midY()});
        EXPECT_EQ(inTopBar, size.width > 1300) << size.width;
    }
}

// Controller mode runs in the floating panel: while a recording goes on, its header shows the
// button, saying there is nothing to record, in place of the hint.
TEST(RecordButtonDrawing, ThePanelSaysNothingIsRecordedInControllerMode) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->setControllerMode(true);
    model->setOverlay(true);
    model->frame({560, 400}, 1000);
    ASSERT_TRUE(model->layout().compact);
    const Rect box = model->layout().recordButton;
    EXPECT_TRUE(model->layout().header.contains({box.midX(), box.midY()}));
    model->showRecording({true, true, 75, 0, 0, "", ""});
    EXPECT_EQ(RecordButton::label(*model, box.width()), "1:15  nothing to record");
    const auto red = [&] {
        QImage img = makeCanvasImage(560, 400, 1);
        img.fill(Qt::black);
        QPainter p(&img);
        Renderer(*model, model->layout(), 0).drawLive(p);
        p.end();
        const QColor dot = img.pixelColor(static_cast<int>(box.minX() + 14), static_cast<int>(box.midY()));
        return dot.red() > 200 && dot.green() < 120;
    };
    EXPECT_TRUE(red());
    AppModel::RecordingShown stopped = model->recording();
    stopped.on = false;
    model->showRecording(stopped);
    EXPECT_FALSE(red()) << "no button in the panel without a recording";
}

} // namespace
} // namespace padloom
