// The library browser in the window: the keys it takes, the pointer on its panel and rows
// dragged onto a deck, over a real library made by scanning a folder of short files.
#include "app/BrowserController.h"
#include "app/BrowserPadRouter.h"
#include "AppFixture.h"
#include "../library/LibraryFixtures.h"
#include "../library/MainQueue.h"

#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/LibraryStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;

namespace BrowserScan {
inline constexpr quint32 tab = 23, backspace = 22, escape = 9, returnKey = 36;
inline constexpr quint32 up = 111, down = 116, left = 113, right = 114, pageDown = 117;
inline constexpr quint32 s = 39, t = 28, r = 27;
} // namespace BrowserScan

struct Track {
    const char* file;
    const char* title;
    const char* artist;
};
constexpr Track kTracks[] = {
    {"blue.wav", "Blue Monday", "New Order"},
    {"window.wav", "Windowlicker", "Aphex Twin"},
    {"strings.wav", "Strings of Life", "Derrick May"},
    {"gone.wav", "Gone Track", "Nobody"},
};

class BrowserTest : public AppWindowTest {
  protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        for (const Track& t : kTracks) writeWav(music / t.file, 1.0, t.title, t.artist);
        library = start();
        ASSERT_TRUE(queue.runUntil([&] { return scanned; })) << "the scan did not finish";
        // One file goes after the scan: the next scan marks it missing.
        fs::remove(music / "gone.wav");
        scanned = false;
        library->rescan();
        ASSERT_TRUE(queue.runUntil([&] { return scanned; }));
        browser = std::make_unique<BrowserController>(*model, *windowState, library.get());
        view().setBrowser(browser.get());
    }
    void TearDown() override {
        view().setBrowser(nullptr);
        browser.reset();
        library.reset();
        AppWindowTest::TearDown();
    }

    std::unique_ptr<library::LibraryService> start() {
        library::LibraryService::Options o;
        o.databaseFile = data / "library.db";
        o.firstFolders = {music.path()};
        o.post = queue.poster();
        o.onScanFinished = [this](const library::ScanReport&) { scanned = true; };
        return std::make_unique<library::LibraryService>(std::move(o));
    }

    /// Runs the library's answers until the browser has its rows.
    void settle() {
        ASSERT_TRUE(queue.runUntil([&] { return !browser->state().searching; }));
        queue.drainNow();
    }
    /// A key as X11 delivers it: its scan code, Qt's key and its text.
    bool keyPress(quint32 scan, int qtKey, const QString& text = {},
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const bool taken = key(QEvent::KeyPress, scan, mods, false, qtKey, text);
        settle();
        return taken;
    }
    void typeText(const std::string& text) {
        for (const char c : text) keyPress(0, 0, QString(QChar(c)));
    }
    std::string selectedTitle() const {
        const BrowserRow* row = browser->state().selectedRow();
        return row ? row->title : std::string();
    }
    static std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

    TempFolder music, data;
    MainQueue queue;
    bool scanned = false;
    std::unique_ptr<library::LibraryService> library;
    std::unique_ptr<BrowserController> browser;
};

TEST_F(BrowserTest, TabOpensAndClosesAndTheListHoldsTheLibrary) {
    EXPECT_FALSE(browser->isOpen());
    EXPECT_TRUE(keyPress(BrowserScan::tab, Qt::Key_Tab));
    ASSERT_TRUE(browser->isOpen());
    EXPECT_EQ(windowState->browser, &browser->state()) << "the drawing reads it";
    EXPECT_LT(browser->state().reveal, 1) << "it slides into place";
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->state().reveal >= 1; }, kGuardMillis));
    ASSERT_EQ(browser->state().rows.size(), 4u);
    // Sorted by artist: Aphex Twin, Derrick May, New Order, Nobody.
    EXPECT_EQ(browser->state().rows[0].title, "Windowlicker");
    EXPECT_EQ(browser->state().rows[3].title, "Gone Track");
    EXPECT_TRUE(browser->state().rows[3].missing) << "a file gone since the scan shows as missing";
    EXPECT_FALSE(browser->state().rows[0].missing);
    EXPECT_EQ(browser->state().rows[0].duration, "0:01");
    EXPECT_FALSE(browser->state().rows[0].added.empty());
    EXPECT_TRUE(keyPress(BrowserScan::tab, Qt::Key_Tab));
    EXPECT_FALSE(browser->isOpen());
}

struct KeyCase {
    const char* name;
    std::string typed;                 // typed after opening
    std::vector<std::pair<quint32, int>> keys; // then these keys (scan code, Qt key)
    bool deck1Playing = false;
    std::string selected;              // the selected title afterwards
    std::optional<int> loadedOnto;     // the deck a load went to
    std::string notice;                // part of the footer's notice
    bool open = true;
};

TEST_F(BrowserTest, KeysWhileOpen) {
    using S = std::pair<quint32, int>;
    const S down{BrowserScan::down, Qt::Key_Down}, up{BrowserScan::up, Qt::Key_Up};
    const S left{BrowserScan::left, Qt::Key_Left}, right{BrowserScan::right, Qt::Key_Right};
    const S ret{BrowserScan::returnKey, Qt::Key_Return}, esc{BrowserScan::escape, Qt::Key_Escape};
    const S back{BrowserScan::backspace, Qt::Key_Backspace}, pageDown{BrowserScan::pageDown, Qt::Key_PageDown};
    const KeyCase cases[] = {
        {"typing a title's start selects it", "str", {}, false, "Strings of Life", {}, {}},
        {"deck letters type", "blue", {}, false, "Blue Monday", {}, {}},
        {"an artist's word finds the track", "aphex", {}, false, "Windowlicker", {}, {}},
        {"down moves the selection", "", {down}, false, "Strings of Life", {}, {}},
        {"up at the top stays", "", {up}, false, "Windowlicker", {}, {}},
        {"a page down goes to the last", "", {pageDown}, false, "Gone Track", {}, {}},
        {"backspace widens the search", "strx", {back}, false, "Strings of Life", {}, {}},
        {"right loads onto deck 2", "str", {right}, false, "Strings of Life", 1, {}},
        {"left loads onto deck 1", "win", {left}, false, "Windowlicker", 0, {}},
        {"return loads onto the idle deck 1", "blue", {ret}, false, "Blue Monday", 0, {}},
        {"return passes a playing deck 1 for deck 2", "blue", {ret}, true, "Blue Monday", 1, {}},
        {"a playing deck refuses a load", "blue", {left}, true, "Blue Monday", {},
         "Deck 1 is playing: pause it first, or hold shift to load onto it"},
        {"a missing file is not loaded", "gone", {right}, false, "Gone Track", {}, "is missing"},
        // The selection stays on its track in the whole list again.
        {"escape clears the search first", "blue", {esc}, false, "Blue Monday", {}, {}},
        {"escape with no search closes", "", {esc}, false, "Windowlicker", {}, {}, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        browser->setOpen(false);
        keyPress(BrowserScan::tab, Qt::Key_Tab);
        while (!browser->state().search.empty()) keyPress(BrowserScan::backspace, Qt::Key_Backspace);
        browser->step(-100); // from the top
        model->deck(0).playing = c.deck1Playing;
        model->showNotice("");
        const std::size_t loadsBefore = loadedPaths().size();
        const std::array<bool, 2> loadingBefore{model->deck(0).loading, model->deck(1).loading};
        typeText(c.typed);
        for (const auto& [scan, qtKey] : c.keys) EXPECT_TRUE(keyPress(scan, qtKey));
        EXPECT_EQ(selectedTitle(), c.selected);
        EXPECT_EQ(browser->isOpen(), c.open);
        if (c.loadedOnto) {
            EXPECT_TRUE(model->deck(*c.loadedOnto).loading) << "the deck's load began";
            ASSERT_TRUE(waitForLoads(loadsBefore + 1));
            EXPECT_EQ(fileName(loadedPaths().back()),
                      fileName(std::string(kTracks[c.selected == "Blue Monday"      ? 0
                                                   : c.selected == "Windowlicker"   ? 1
                                                                                    : 2]
                                               .file)));
            executor.drain();
        } else {
            EXPECT_EQ(loadedPaths().size(), loadsBefore) << "nothing loaded";
            EXPECT_EQ(model->deck(0).loading, loadingBefore[0]);
            EXPECT_EQ(model->deck(1).loading, loadingBefore[1]);
        }
        if (!c.notice.empty()) {
            EXPECT_NE(model->footerStatus().find(c.notice), std::string::npos) << model->footerStatus();
        }
        model->deck(0).playing = false;
    }
}

TEST_F(BrowserTest, ShiftLoadsOntoAPlayingDeck) {
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    typeText("str");
    model->deck(1).playing = true;
    EXPECT_TRUE(keyPress(BrowserScan::right, Qt::Key_Right, {}, Qt::ShiftModifier));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(fileName(loadedPaths().back()), "strings.wav");
    model->deck(1).playing = false;
}

TEST_F(BrowserTest, ClosedItTakesOnlyTab) {
    // The deck keys work as before: S plays deck 1.
    EXPECT_FALSE(browser->isOpen());
    key(QEvent::KeyPress, BrowserScan::s, Qt::NoModifier, false, Qt::Key_S, "s");
    EXPECT_TRUE(model->deck(0).playing) << "a closed browser leaves the deck keys alone";
    key(QEvent::KeyRelease, BrowserScan::s, Qt::NoModifier, false, Qt::Key_S, "s");
    EXPECT_TRUE(browser->state().search.empty());
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    const bool wasPlaying = model->deck(0).playing;
    keyPress(BrowserScan::s, Qt::Key_S, "s");
    EXPECT_EQ(model->deck(0).playing, wasPlaying) << "open, S types";
    EXPECT_EQ(browser->state().search, "s");
    // A key that types nothing (F1, deck 1's first hot cue) is not the browser's: it reaches
    // the deck, which sets the cue, and the search stays as it was.
    constexpr quint32 f1 = 67;
    ASSERT_FALSE(model->deck(0).hotCues[0].has_value());
    key(QEvent::KeyPress, f1, Qt::NoModifier, false, Qt::Key_F1);
    key(QEvent::KeyRelease, f1, Qt::NoModifier, false, Qt::Key_F1);
    EXPECT_TRUE(model->deck(0).hotCues[0].has_value()) << "F1 sets deck 1's hot cue";
    EXPECT_EQ(browser->state().search, "s");
}

TEST_F(BrowserTest, AKeyTypedIntoTheSearchDoesNotLetGoOfWhatAFingerHolds) {
    // The pointer holds deck 1's CUE on a paused deck: the cue preview plays while held.
    mouseDown(layout().decks[0].buttons[0]);
    ASSERT_TRUE(model->deck(0).cuePreview);
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    // A, deck 1's cue key, typed and let go.
    constexpr quint32 a = 38;
    key(QEvent::KeyPress, a, Qt::NoModifier, false, Qt::Key_A, "a");
    key(QEvent::KeyRelease, a, Qt::NoModifier, false, Qt::Key_A, "a");
    settle();
    EXPECT_EQ(browser->state().search, "a");
    EXPECT_TRUE(model->deck(0).cuePreview) << "the typed key's release is the browser's";
    mouseUp(layout().decks[0].buttons[0]);
    EXPECT_FALSE(model->deck(0).cuePreview);
}

TEST_F(BrowserTest, APointerOnThePanel) {
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    const BrowserLayout b(layout());
    // A header sorts, again reverses.
    click({b.columns[0].midX(), b.header.midY()});
    settle();
    EXPECT_EQ(browser->state().sort, BrowserColumn::title);
    EXPECT_EQ(browser->state().rows[0].title, "Blue Monday");
    click({b.columns[0].midX(), b.header.midY()});
    settle();
    EXPECT_TRUE(browser->state().descending);
    EXPECT_EQ(browser->state().rows[0].title, "Windowlicker");
    // A click on a row selects it.
    click({b.columns[1].midX(), b.rowRect(3).midY()});
    EXPECT_EQ(selectedTitle(), "Blue Monday");
    EXPECT_TRUE(loadedPaths().empty());
    // Two clicks load onto the deck on that side of the window: the row's right half, deck 2.
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, at({layout().size.width * 0.75, b.rowRect(0).midY()}));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(fileName(loadedPaths().back()), "window.wav");
    EXPECT_TRUE(model->deck(1).loading || model->deck(1).title != "No track loaded");
}

TEST_F(BrowserTest, ARowDraggedOntoADeckLoadsThere) {
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    typeText("str");
    const BrowserLayout b(layout());
    const Point row{b.columns[0].midX(), b.rowRect(0).midY()};
    const Point deck1 = layout().decks[0].jogCenter;
    mouseDown(row);
    mouseMove({row.x, row.y + 20});
    mouseMove(deck1);
    EXPECT_EQ(windowState->dropTarget, 0) << "the deck it would land on is shown";
    mouseUp(deck1);
    EXPECT_FALSE(windowState->dropTarget);
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(fileName(loadedPaths().back()), "strings.wav");
    EXPECT_TRUE(model->deck(0).loading || model->deck(0).track);
    // A drag back into the panel loads nothing.
    mouseDown(row);
    mouseMove(layout().decks[1].jogCenter);
    EXPECT_EQ(windowState->dropTarget, 1);
    mouseMove({row.x + 40, row.y});
    mouseUp({row.x + 40, row.y});
    executor.drain();
    EXPECT_EQ(loadedPaths().size(), 1u);
}

TEST_F(BrowserTest, TheSurfaceStaysPlayableAroundTheOpenPanel) {
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    // A click on deck 1's play button still plays it.
    click(layout().decks[0].buttons[1]);
    EXPECT_TRUE(model->deck(0).playing);
}

TEST_F(BrowserTest, CratesAndTheSessionHistory) {
    keyPress(BrowserScan::tab, Qt::Key_Tab);
    typeText("blue");
    browser->createCrate("Warm up", true);
    ASSERT_TRUE(queue.runUntil([&] { return browser->state().sources.size() == 3; }));
    EXPECT_EQ(browser->state().sources[2].name, "Warm up");
    ASSERT_TRUE(queue.runUntil([&] { return browser->state().sources[2].count == 1; }));
    // The crate chosen in the side list lists its track alone.
    while (!browser->state().search.empty()) keyPress(BrowserScan::backspace, Qt::Key_Backspace);
    const BrowserLayout b(layout());
    click({b.side.midX(), b.sourceRect(2).midY()});
    settle();
    ASSERT_EQ(browser->state().rows.size(), 1u);
    EXPECT_EQ(browser->state().rows[0].title, "Blue Monday");
    browser->renameCrate(browser->state().sources[2].crate, "Opening");
    ASSERT_TRUE(queue.runUntil([&] { return browser->state().sources[2].name == "Opening"; }));
    // History is empty until a track plays.
    click({b.side.midX(), b.sourceRect(1).midY()});
    settle();
    EXPECT_TRUE(browser->state().rows.empty());
    browser->deleteCrate(browser->state().sources[2].crate);
    ASSERT_TRUE(queue.runUntil([&] { return browser->state().sources.size() == 2; }));
    click({b.side.midX(), b.sourceRect(0).midY()});
    settle();
    typeText("str");
    keyPress(BrowserScan::right, Qt::Key_Right);
    ASSERT_TRUE(waitForLoads(1));
    executor.drain();
    ASSERT_TRUE(model->deck(1).track);
    // Its first play is noted by the library's host (the model's first-play hook), as the
    // program does.
    const std::int64_t played = browser->selectedTrack();
    ASSERT_NE(played, 0);
    library->markPlayed(played, 1);
    while (!browser->state().search.empty()) keyPress(BrowserScan::backspace, Qt::Key_Backspace);
    click({b.side.midX(), b.sourceRect(1).midY()});
    ASSERT_TRUE(queue.runUntil([&] {
        return !browser->state().searching && browser->state().rows.size() == 1;
    }));
    EXPECT_EQ(browser->state().rows[0].title, "Strings of Life");
    EXPECT_FALSE(browser->state().rows[0].played.empty());
}

TEST(BrowserPagingTest, TheListGrowsAPageAtATimeAsTheSelectionNearsItsEnd) {
    ensureApp();
    TempFolder data;
    {
        library::LibraryStore store(library::openLibraryDatabase(data / "library.db"));
        library::Transaction t(store.db());
        for (int i = 0; i < 1100; ++i) {
            library::FileTags tags;
            tags.title = "Track " + std::to_string(10000 + i);
            tags.artist = "Artist";
            store.addTrack("/music/" + std::to_string(i) + ".flac", i, i, tags);
        }
        t.commit();
    }
    MainQueue queue;
    library::LibraryService::Options o;
    o.databaseFile = data / "library.db";
    o.post = queue.poster();
    o.scanOnStart = false;
    library::LibraryService service(std::move(o));
    auto model = AppModel::create();
    model->frame({1472, 876}, 100);
    ViewState view;
    BrowserController browser(*model, view, &service);
    browser.setOpen(true);
    auto settled = [&] { return queue.runUntil([&] { return !browser.state().searching; }); };
    ASSERT_TRUE(settled());
    EXPECT_EQ(browser.state().rows.size(), 500u) << "a page";
    EXPECT_TRUE(browser.state().more);
    browser.key(BrowserController::Key::end, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(browser.state().rows.size(), 1000u) << "the end of a full page asks for the next";
    EXPECT_EQ(browser.state().selectedRow()->title, "Track 10499") << "the selection stays";
    browser.key(BrowserController::Key::end, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(browser.state().rows.size(), 1100u);
    EXPECT_FALSE(browser.state().more);
    browser.key(BrowserController::Key::end, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(browser.state().selectedRow()->title, "Track 11099");
    // A new search starts again from the first page.
    browser.type("track");
    ASSERT_TRUE(settled());
    EXPECT_EQ(browser.state().rows.size(), 500u);
}

// The touchpad's browser gesture, over a surface router that records what reaches it.
struct RecordingRouter : PadRouter {
    std::vector<std::string> calls;
    void began(std::int64_t id, PadSurface::Point, double) override { calls.push_back("began " + std::to_string(id)); }
    void moved(std::int64_t id, PadSurface::Point, double) override { calls.push_back("moved " + std::to_string(id)); }
    void ended(std::int64_t id, double) override { calls.push_back("ended " + std::to_string(id)); }
    void reconcile(const std::vector<std::int64_t>&, double) override {}
    void endAll() override { calls.push_back("endAll"); }
    std::optional<std::string> captureText(std::int64_t) const override { return "surface"; }
    std::vector<std::string> gripTexts() const override { return {}; }
};

TEST(BrowserPadRouterTest, ThreeFingersBrowseWhileTheBrowserIsOpen) {
    RecordingRouter surface;
    bool open = true;
    int stepped = 0;
    std::vector<int> loads;
    BrowserPadRouter router(surface, {[&] { return open; }, [&](int rows) { stepped += rows; },
                                      [&](int deck) { loads.push_back(deck); }});
    using P = PadSurface::Point;
    constexpr double kRow = BrowserPadRouter::kRowTravel;
    router.began(1, P{100, 100}, 0);
    router.began(2, P{120, 100}, 0);
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"began 1", "began 2"}));
    router.began(3, P{140, 100}, 0);
    EXPECT_TRUE(router.gesturing());
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"began 1", "began 2", "ended 1", "ended 2"}))
        << "the surface lets go of the first two";
    // All three down by two and a half rows: two rows.
    for (std::int64_t id = 1; id <= 3; ++id) router.moved(id, P{100.0 + 20 * (id - 1), 100 + 2.5 * kRow}, 0.1);
    EXPECT_EQ(stepped, 2);
    EXPECT_EQ(*router.captureText(1), "browser");
    for (std::int64_t id = 1; id <= 3; ++id) router.moved(id, P{100.0 + 20 * (id - 1), 100 + 0.5 * kRow}, 0.2);
    EXPECT_EQ(stepped, 0) << "back up";
    for (std::int64_t id = 1; id <= 3; ++id) router.ended(id, 0.3);
    EXPECT_FALSE(router.gesturing());
    EXPECT_EQ(surface.calls.size(), 4u) << "none of the gesture reached the surface";

    // A swipe to the right loads onto deck 2, once.
    for (std::int64_t id = 1; id <= 3; ++id) router.began(id, P{100.0 + 20 * (id - 1), 100}, 1);
    for (double dx : {50.0, 100.0, 200.0})
        for (std::int64_t id = 1; id <= 3; ++id) router.moved(id, P{100.0 + 20 * (id - 1) + dx, 105}, 1.1);
    EXPECT_EQ(loads, std::vector<int>{1});
    // A finger lifted and put down again stays with the gesture until all lift.
    router.ended(3, 1.2);
    router.began(3, P{300, 100}, 1.3);
    for (std::int64_t id = 1; id <= 3; ++id) router.ended(id, 1.4);
    router.began(4, P{100, 100}, 2);
    router.began(5, P{100, 100}, 2);
    router.began(6, P{100, 100}, 2);
    for (std::int64_t id = 4; id <= 6; ++id) router.moved(id, P{0, 100}, 2.5);
    EXPECT_EQ(loads, (std::vector<int>{1, 0})) << "left: deck 1";
    for (std::int64_t id = 4; id <= 6; ++id) router.ended(id, 3);

    // Closed, three fingers play the surface.
    open = false;
    surface.calls.clear();
    for (std::int64_t id = 7; id <= 9; ++id) router.began(id, P{100, 100}, 4);
    EXPECT_FALSE(router.gesturing());
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"began 7", "began 8", "began 9"}));
}

} // namespace
} // namespace padloom::test
