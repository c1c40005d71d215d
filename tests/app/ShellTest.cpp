// The shell's small tables: haptic patterns and the state lines of a traced run.
#include "AppFixture.h"

#include "app/Haptics.h"
#include "app/StateTrace.h"

#include <QScreen>
#include <QSocketNotifier>

#include <functional>
#include <unistd.h>

namespace padloom::test {
namespace {

TEST(HapticsTest, EachFeedbackKindPlaysItsPattern) {
    using P = Haptics::Pattern;
    const std::pair<Feedback, P> table[] = {
        {Feedback::grab, P::generic},    {Feedback::grip, P::generic},
        {Feedback::press, P::generic},   {Feedback::detent, P::alignment},
        {Feedback::limit, P::alignment}, {Feedback::success, P::levelChange}};
    for (const auto& [kind, pattern] : table)
        EXPECT_EQ(Haptics::patternFor(kind), pattern);
}

TEST(StateTraceTest, PrintsOneLinePerChange) {
    StateTrace::Look before;
    StateTrace::Look after = before;
    EXPECT_TRUE(StateTrace::changes(before, after).empty());
    after.loaded[1] = true;
    after.playing[0] = true;
    after.keylock[1] = true;
    after.padMode = true;
    after.overlay = true;
    after.hotKey = "Ctrl+Alt+T";
    const std::vector<std::string> expected{"deck 1 playing", "deck 2 loaded", "deck 2 keylock on", "pad mode on",
                                            "overlay on", "hot key Ctrl+Alt+T"};
    EXPECT_EQ(StateTrace::changes(before, after), expected);
    EXPECT_EQ(StateTrace::changes(after, before),
              (std::vector<std::string>{"deck 1 paused", "deck 2 empty", "deck 2 keylock off", "pad mode off",
                                        "overlay off", "hot key none"}));
}

TEST(StateTraceTest, NamesTheTitleOfEachNewTrackAndEachLoadFailure) {
    StateTrace::Look empty;
    StateTrace::Look first = empty;
    first.loaded = {true, true};
    first.title = {"Alpha", "Bravo"};
    EXPECT_EQ(StateTrace::changes(empty, first),
              (std::vector<std::string>{"deck 1 loaded", "deck 1 title: Alpha", "deck 2 loaded",
                                        "deck 2 title: Bravo"}));
    StateTrace::Look swapped = first;
    swapped.title[1] = "Charlie";
    EXPECT_EQ(StateTrace::changes(first, swapped),
              (std::vector<std::string>{"deck 2 title: Charlie"}));
    StateTrace::Look failed = swapped;
    failed.error[0] = "Couldn't load x.mp3";
    EXPECT_EQ(StateTrace::changes(swapped, failed),
              (std::vector<std::string>{"deck 1 error: Couldn't load x.mp3"}));
    EXPECT_TRUE(StateTrace::changes(failed, swapped).empty()) << "a cleared error says nothing";
}

TEST(StateTraceTest, NamesTheLibrarysLastingProblemAndATrackDecodedWhole) {
    StateTrace::Look before;
    before.loaded = {true, true};
    before.filling = {true, true};
    before.track = {1, 1};
    StateTrace::Look after = before;
    after.filling = {false, false};
    after.track[1] = 2; // deck 2 got another track meanwhile: its old one is not the one decoded
    after.library = "Library is read-only: cues and new tracks are not saved";
    EXPECT_EQ(StateTrace::changes(before, after),
              (std::vector<std::string>{"deck 1 decoded", "library: Library is read-only: cues and new tracks are not saved"}));
    StateTrace::Look cleared = after;
    cleared.library.clear();
    EXPECT_EQ(StateTrace::changes(after, cleared), (std::vector<std::string>{"library clear"}));
    // The library's problem is the model's, and in the footer too.
    const auto model = AppModel::create();
    model->setLibraryStatus("Library is read-only: cues and new tracks are not saved", "Scanning music folders: 1 of 9");
    EXPECT_EQ(StateTrace::look(*model).library, "Library is read-only: cues and new tracks are not saved");
    EXPECT_EQ(model->footerStatus(),
              "Library is read-only: cues and new tracks are not saved   ·   Scanning music folders: 1 of 9");
    model->setLibraryStatus("", "");
    EXPECT_EQ(model->footerStatus(), "");
}

TEST(StateTraceTest, LooksAtTheModelsTitlesAndErrors) {
    const auto model = AppModel::create();
    model->deck(1).error = "Couldn't load b.flac";
    StateTrace::Look look = StateTrace::look(*model);
    EXPECT_EQ(look.title[0], "") << "a deck without a track has no title to trace";
    EXPECT_EQ(look.error[1], "Couldn't load b.flac");
    model->install(0, makeTrack(1, 44100, 120.0, 0.0, {}, "One"));
    model->install(1, makeTrack(1, 44100, 120.0, 0.0, {}, "Two"));
    look = StateTrace::look(*model);
    EXPECT_EQ(look.title, (std::array<std::string, 2>{"One", "Two"}));
    EXPECT_EQ(look.error[1], "") << "the new track cleared the failure";
}

TEST_F(AppWindowTest, IdleWindowPaintsNoFullFramesAndAPlayingDeckPaintsEveryTickInPart) {
    // Let the first paints settle, then count what further ticks repaint.
    root->setRunning(false);
    for (int i = 0; i < 3; ++i) {
        root->tick();
        QApplication::processEvents();
    }
    model->deck(0).level = 0;
    model->deck(1).level = 0;
    model->masterL = model->masterR = 0;
    root->tick();
    QApplication::processEvents();
    const int settled = root->fullPaints();
    for (int i = 0; i < 10; ++i) {
        root->tick();
        QApplication::processEvents();
    }
    EXPECT_EQ(root->fullPaints(), settled) << "nothing moves, nothing is repainted in full";

    model->togglePlay(0);
    root->tick(); // the PLAY ring lights and the read-outs change
    QApplication::processEvents();
    const int playing = root->paints(), whole = root->fullPaints();
    for (int i = 0; i < 10; ++i) {
        model->deck(0).shared.pos.store(model->deck(0).pos + 0.05);
        root->tick();
        QApplication::processEvents();
    }
    EXPECT_GE(root->paints(), playing + 10) << "a playing deck is repainted every tick";
    EXPECT_EQ(root->fullPaints(), whole) << "only what moves: lanes, platter, read-outs";
}

// While nothing moves the frame timer rests at a few ticks a second; whatever can start motion
// (input, a socket's activity such as a touchpad frame, posted work such as a finished load)
// finds it back at full rate and the model's clock at the present before it is handled.
TEST_F(AppWindowTest, AnIdleWindowRestsAndWakesAtOnceForWhatCanStartMotion) {
    model->deck(0).level = model->deck(1).level = 0;
    model->masterL = model->masterR = 0;
    const auto rest = [&] {
        return QTest::qWaitFor([&] { return root->resting(); }, kGuardMillis);
    };
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    QSocketNotifier notifier(pipeEnds[0], QSocketNotifier::Read);
    const std::pair<const char*, std::function<void(std::function<void()>)>> senders[] = {
        {"posted work",
         [](std::function<void()> handle) {
             QMetaObject::invokeMethod(qApp, std::move(handle), Qt::QueuedConnection);
         }},
        {"socket activity",
         [&](std::function<void()> handle) {
             QObject::connect(
                 &notifier, &QSocketNotifier::activated, &notifier,
                 [handle, &pipeEnds] {
                     char byte;
                     ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1);
                     handle();
                 },
                 Qt::SingleShotConnection);
             ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
         }},
        {"a key", [&](std::function<void()> handle) {
             key(QEvent::KeyRelease, 0);
             handle();
         }}};
    for (const auto& [name, send] : senders) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rest()) << "an idle window keeps the full frame rate";
        const double sent = RootView::referenceTime();
        bool handled = false;
        send([&] {
            handled = true;
            EXPECT_FALSE(root->resting());
            EXPECT_GE(model->time, sent - 0.001) << "the model's clock was left behind";
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }, kGuardMillis));
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    ASSERT_TRUE(rest());
    model->togglePlay(0);
    root->tick();
    EXPECT_FALSE(root->resting()) << "a playing deck is drawn at full rate";
    for (int i = 0; i < 5; ++i) {
        model->deck(0).shared.pos.store(model->deck(0).pos + 0.05);
        root->tick();
        EXPECT_FALSE(root->resting());
    }
}

// The model advances on the frame clock, painted or not: a hidden window (minimised, covered,
// or on Wayland without frame callbacks) still ends a finished track and tracks the play head.
TEST_F(AppWindowTest, TheFrameClockAdvancesTheModelWithoutPainting) {
    root->setRunning(false);
    model->togglePlay(0);
    root->hide();
    QApplication::processEvents();
    const int paints = root->fullPaints();
    const double before = model->time;
    model->deck(0).shared.ended.store(true);
    model->deck(0).shared.pos.store(12.5);
    root->tick();
    QApplication::processEvents();
    EXPECT_GT(model->time, before);
    EXPECT_FALSE(model->deck(0).playing);
    EXPECT_FALSE(model->deck(0).shared.ended.load());
    EXPECT_DOUBLE_EQ(model->deck(0).pos, 12.5);
    EXPECT_EQ(root->fullPaints(), paints);
}

// Painting only draws: a repaint leaves the model's clock where the frame clock put it.
TEST_F(AppWindowTest, PaintingDoesNotAdvanceTheModel) {
    root->setRunning(false);
    root->tick();
    QApplication::processEvents();
    const double ticked = model->time;
    model->deck(1).shared.ended.store(true);
    root->repaint();
    QApplication::processEvents();
    EXPECT_EQ(model->time, ticked);
    EXPECT_TRUE(model->deck(1).shared.ended.load());
}

} // namespace
} // namespace padloom::test

#include "app/OverlayController.h"
#include "input/TouchPadRouter.h"

namespace padloom::test {
namespace {

TEST(OverlayPlacementTest, HalfTheVisibleWidthAtMost1040CentredAboveTheBottom) {
    struct Case {
        QRect visible;
        double aspect;
        QRect frame;
    };
    const Case cases[] = {
        {{0, 0, 1440, 875}, 1.6, {360, 875 - 14 - 500, 720, 500}},
        {{0, 25, 2560, 1415}, 1.6, {760, 25 + 1415 - 14 - 700, 1040, 700}},
        {{1920, 0, 1000, 800}, 1.25, {1920 + 250, 800 - 14 - 450, 500, 450}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverlayController::frameFor(c.visible, c.aspect), c.frame);
}

TEST(TouchPadRouterTest, CaptureTextsAsTheTouchLogWritesThem) {
    using C = TouchRouter::Capture;
    EXPECT_EQ(TouchPadRouter::text(C::none()), "none");
    EXPECT_EQ(TouchPadRouter::text(C::jog(0)), "jog(0)");
    EXPECT_EQ(TouchPadRouter::text(C::ring(1)), "ring(1)");
    EXPECT_EQ(TouchPadRouter::text(C::slide(ControlID::fader(0))),
              "slide(Padloom.ControlID.fader(0))");
    EXPECT_EQ(TouchPadRouter::text(C::grip(ControlID::filter(1))),
              "grip(Padloom.ControlID.filter(1))");
    EXPECT_EQ(TouchPadRouter::text(C::slide(ControlID::crossfader())),
              "slide(Padloom.ControlID.crossfader)");
}

} // namespace
} // namespace padloom::test

#include "app/MainWindow.h"

#include <QMenu>
#include <QMenuBar>

namespace padloom::test {
namespace {

TEST(MainWindowTest, TitleSizesAndTheDJSoftwareMenu) {
    ensureApp();
    MainWindow window(AppModel::create());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Padloom"));
    // The preferred 1472 × 900 and least 1120 × 720, as far as the screen has room for them
    // (the offscreen screen is small; the window tests on real screens show the full sizes).
    const QSize room =
        QGuiApplication::primaryScreen()->availableGeometry().size() - MainWindow::kFrameAllowance;
    EXPECT_EQ(window.size(), QSize(1472, 900).boundedTo(room));
    EXPECT_EQ(window.minimumSize(), QSize(1120, 720).boundedTo(room));
    window.resize(400, 300);
    EXPECT_EQ(window.size(), window.minimumSize()) << "the window cannot be made smaller";

    QMenu* dj = nullptr;
    for (QAction* action : window.menuBar()->actions()) {
        if (action->text() == QStringLiteral("DJ Software")) dj = action->menu();
    }
    ASSERT_NE(dj, nullptr);
    QStringList items;
    for (QAction* action : dj->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("rekordbox"), QStringLiteral("Set Up Mixxx…"),
                           QStringLiteral("VirtualDJ"), QStringLiteral("-"),
                           QStringLiteral("Guides for Other DJ Apps…")}));
}

} // namespace
} // namespace padloom::test
