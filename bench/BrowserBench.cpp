// The browser from a key to its rows on screen: a typed character reaches the window's input
// view, the browser asks the library (20,000 generated rows), the answer comes back to the
// main thread, and the panel is drawn at scale 2 with the rest of the text layer.

#include "../tests/library/LibraryFixtures.h"
#include "../tests/library/MainQueue.h"

#include "app/BrowserController.h"
#include "app/RootView.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/LibraryStore.h"
#include "render/DeckView.h"
#include "render/Typography.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

namespace padloom {
namespace {

constexpr int kRows = 20000;
const char* const kWords[] = {"deep", "house", "night", "drive", "love", "blue", "monday", "dark",
                              "star", "dance", "floor", "summer", "rain", "city", "lights", "bass"};

void fill(const std::filesystem::path& file) {
    library::LibraryStore store(library::openLibraryDatabase(file));
    std::mt19937 random(11);
    auto words = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += kWords[std::uniform_int_distribution<int>(0, 15)(random)];
        }
        return s;
    };
    library::Transaction t(store.db());
    for (int i = 0; i < kRows; ++i) {
        library::FileTags tags;
        tags.title = words(3);
        tags.artist = words(2);
        tags.duration = 200;
        store.addTrack("/music/" + std::to_string(i) + ".flac", i, i, tags);
    }
    t.commit();
}

void ensureApp() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "padloom-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void BM_BrowserKeyToRowsDrawn(benchmark::State& state) {
    ensureApp();
    test::TempFolder folder;
    fill(folder / "library.db");
    test::MainQueue queue;
    library::LibraryService::Options o;
    o.databaseFile = folder / "library.db";
    o.post = queue.poster();
    o.scanOnStart = false;
    library::LibraryService service(std::move(o));
    auto model = AppModel::create();
    auto view = std::make_shared<ViewState>();
    RootView root(model, view, false);
    root.setRunning(false);
    root.resize(1472, 876);
    model->frame({1472, 876}, 100);
    BrowserController browser(*model, *view, &service);
    root.input().setBrowser(&browser);
    browser.setOpen(true);
    queue.runUntil([&] { return !browser.state().searching; });
    DeckView deckView;
    deckView.setViewState(view.get());
    QImage image = makeCanvasImage(1472, 876, 2);
    // The window has drawn its surface before anyone types.
    {
        QPainter p(&image);
        p.scale(2, 2);
        deckView.draw(p, *model, 1472, 876, 100, false, 2);
    }
    // Typing "deep house" and taking it back again, a key at a time.
    const std::string phrase = "deep house";
    std::size_t typed = 0;
    bool forward = true;
    using Clock = std::chrono::steady_clock;
    double slowest = 0, drawing = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QString text;
        int key = 0;
        if (forward) {
            text = QString(QChar(phrase[typed]));
            ++typed;
        } else {
            key = Qt::Key_Backspace;
            --typed;
        }
        if (typed == phrase.size()) forward = false;
        if (typed == 0) forward = true;
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, 0, text);
        QApplication::sendEvent(&root.input(), &event);
        queue.runUntil([&] { return !browser.state().searching; });
        const auto answered = Clock::now();
        {
            QPainter p(&image);
            p.scale(2, 2);
            deckView.draw(p, *model, 1472, 876, 100, false, 2);
        }
        benchmark::DoNotOptimize(image.constBits());
        const auto drawn = Clock::now();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(drawn - start).count());
        drawing += std::chrono::duration<double, std::milli>(drawn - answered).count();
    }
    state.counters["rows"] = static_cast<double>(browser.state().rows.size());
    state.counters["slowest_key_ms"] = slowest;
    state.counters["draw_ms"] = drawing / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    root.input().setBrowser(nullptr);
}
BENCHMARK(BM_BrowserKeyToRowsDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace padloom
