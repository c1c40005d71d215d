#pragma once
// A window with the input view over a model without audio, on Qt's offscreen platform, and
// builders of the real Qt events the tests send to it.

#include "app/InputView.h"
#include "app/RootView.h"
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace padloom::test {

/// Creates the process's QApplication on first use. It is never destroyed: the test library
/// keeps input devices of its own that must not outlive the application's teardown.
inline void ensureApp() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

/// Native scan codes (evdev code + 8) of the keys the tests press.
namespace Scan {
inline constexpr quint32 a = 38, s = 39, q = 24, z = 52, r = 27, t = 28, y = 29, v = 55;
inline constexpr quint32 equal = 21, minus = 20, slash = 61, escape = 9, returnKey = 36;
inline constexpr quint32 leftBracket = 34, rightBracket = 35;
inline constexpr quint32 one = 10, two = 11;
inline constexpr quint32 six = 15, nine = 18;
inline constexpr quint32 f1 = 67, f2 = 68, f6 = 72, f8 = 74;
} // namespace Scan

/// The window, the model and the paths the model was asked to load.
class AppWindowTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 1472, kHeight = 876;

    void SetUp() override {
        ensureApp();
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [this](const std::string& path, const LoadProgress&) {
            std::lock_guard lock(loadMutex);
            loaded.push_back(path);
            return makeTrack(30);
        };
        model = AppModel::create(false, std::move(services));
        for (int d = 0; d < 2; ++d)
            model->install(d, makeTrack(60, 44100, 120.0));
        root = std::make_unique<RootView>(model, windowState, false);
        root->resize(kWidth, kHeight);
        root->show();
        // The program's pad-mode controller serves the model's requests; here the window does.
        model->requestPadMode = [this](bool on) { view().setPadMode(on); };
        model->frame({kWidth, kHeight}, 100);
        view().setClock([this] { return clock; });
    }

    void TearDown() override {
        root.reset();
        model.reset();
    }

    InputView& view() { return root->input(); }
    const Layout& layout() const { return model->layout(); }

    /// A key press or release as the platform delivers it: by scan code, maybe repeated.
    bool key(QEvent::Type type, quint32 scanCode, Qt::KeyboardModifiers mods = Qt::NoModifier,
             bool repeat = false, int qtKey = 0, const QString& text = {}) {
        QKeyEvent event(type, qtKey, mods, scanCode, 0, 0, text, repeat);
        QApplication::sendEvent(&view(), &event);
        return event.isAccepted();
    }
    bool press(quint32 scanCode, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
        return key(QEvent::KeyPress, scanCode, mods, repeat);
    }
    bool release(quint32 scanCode, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 bool repeat = false) {
        return key(QEvent::KeyRelease, scanCode, mods, repeat);
    }

    static QPoint at(Point p) {
        return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    }
    void click(Point p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(&view(), Qt::LeftButton, mods, at(p));
    }
    void mouseDown(Point p) { QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at(p)); }
    void mouseMove(Point p) { QTest::mouseMove(&view(), at(p)); }
    void mouseUp(Point p) { QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, at(p)); }

    /// A wheel or two-finger scroll event at `p`.
    void wheel(Point p, QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase,
               bool inverted = false) {
        const QPointF pos(p.x, p.y);
        QWheelEvent event(pos, view().mapToGlobal(pos), pixelDelta, angleDelta, Qt::NoButton,
                          Qt::NoModifier, phase, inverted);
        QApplication::sendEvent(&view(), &event);
    }

    std::vector<std::string> loadedPaths() {
        std::lock_guard lock(loadMutex);
        return loaded;
    }
    /// Waits until the model's load task has called loadFile `count` times and handed its
    /// results over, and runs them.
    bool waitForLoads(std::size_t count) {
        const bool loadedAll = QTest::qWaitFor(
            [&] { return executor.posts() >= static_cast<int>(count); }, kGuardMillis);
        executor.drain();
        return loadedAll && loadedPaths().size() >= count;
    }
    /// How long a test waits for an event at most: a guard against a hang on a busy
    /// machine, never a timing.
    static constexpr int kGuardMillis = 60000;

    QueueExecutor executor;
    std::mutex loadMutex;
    std::vector<std::string> loaded;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<ViewState> windowState = std::make_shared<ViewState>();
    std::unique_ptr<RootView> root;
    double clock = 1000;
};

} // namespace padloom::test
