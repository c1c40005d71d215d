// The browser's touchpad gesture in a whole pad-mode session: a recorded trackpad stream
// through the decoder, pad mode, the browser's router and the real touch router, down to the
// browser's selection and a deck's load.
#include "app/BrowserController.h"
#include "app/BrowserPadRouter.h"
#include "core/AppModel.h"
#include "input/MultiTouchDecoder.h"
#include "input/PadFakes.h"
#include "input/PadModeController.h"
#include "input/PadStream.h"
#include "input/TouchPadRouter.h"
#include "support/ModelFixtures.h"

#include "../library/LibraryFixtures.h"
#include "../library/MainQueue.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/LibraryStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace padloom {
namespace {

constexpr int kPadWidth = 1600;
constexpr int kPadHeight = 1000;

class BrowserPadSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            library::LibraryStore store(library::openLibraryDatabase(data / "library.db"));
            for (int i = 0; i < 10; ++i) {
                library::FileTags tags;
                tags.title = "Track " + std::to_string(i);
                tags.artist = "Artist";
                store.addTrack("/music/" + std::to_string(i) + ".flac", i, i, tags);
            }
        }
        library::LibraryService::Options o;
        o.databaseFile = data / "library.db";
        o.post = queue.poster();
        o.scanOnStart = false;
        service = std::make_unique<library::LibraryService>(std::move(o));

        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [this](const std::string& path, const LoadProgress&) {
            std::lock_guard lock(loadMutex);
            loaded.push_back(path);
            return test::makeTrack(10);
        };
        model = AppModel::create(false, std::move(services));
        model->install(0, test::makeTrack(30));
        model->install(1, test::makeTrack(30));
        model->frame({1440, 900}, 1000);
        browser = std::make_unique<BrowserController>(*model, view, service.get());
        host.surf = PadSurface::of(model->layout());
        router = std::make_unique<TouchPadRouter>(*model);
        browserRouter = std::make_unique<BrowserPadRouter>(
            *router, BrowserPadRouter::Browser{[this] { return browser->isOpen(); },
                                               [this](int rows) { browser->step(rows); },
                                               [this](int deck) { browser->load(deck, false); }});
        pad = std::make_unique<PadModeController>(*model, device, host, *browserRouter, [this] { return now; });
        MultiTouchDecoder::Axes axes;
        axes.x = {0, kPadWidth, 10};
        axes.y = {0, kPadHeight, 10};
        axes.slots = 5;
        decoder = std::make_unique<MultiTouchDecoder>(axes);
    }
    std::pair<int, int> deviceAt(Point p) const {
        const Rect& s = model->layout().surface;
        return {static_cast<int>(std::lround((p.x - s.minX()) / s.width() * kPadWidth)),
                static_cast<int>(std::lround((p.y - s.minY()) / s.height() * kPadHeight))};
    }
    void play() {
        std::vector<PadFrame> frames;
        decoder->feed(stream.events(), frames);
        stream.clear();
        for (const auto& f : frames) {
            now = f.time;
            pad->handleFrame(f);
            model->frame({1440, 900}, 1000 + f.time);
        }
    }
    // Three fingers side by side at `at` plus the offset, one frame at `time`.
    void three(Point at, Vec offset, double time, bool land = false) {
        for (int s = 0; s < 3; ++s) {
            stream.slot(s);
            if (land) stream.id(60 + s);
            const auto [x, y] = deviceAt({at.x + 30.0 * s + offset.x, at.y + offset.y});
            stream.at(x, y);
        }
        stream.syn(time);
    }
    void lift(double time) {
        for (int s = 0; s < 3; ++s) stream.slot(s).lift();
        stream.syn(time);
        play();
    }
    bool settle() { return queue.runUntil([&] { return !browser->state().searching; }); }

    test::TempFolder data;
    test::MainQueue queue;
    std::unique_ptr<library::LibraryService> service;
    test::QueueExecutor executor;
    std::mutex loadMutex;
    std::vector<std::string> loaded;
    std::shared_ptr<AppModel> model;
    ViewState view;
    std::unique_ptr<BrowserController> browser;
    test::FakeDevice device;
    test::FakeHost host;
    std::unique_ptr<TouchPadRouter> router;
    std::unique_ptr<BrowserPadRouter> browserRouter;
    std::unique_ptr<PadModeController> pad;
    std::unique_ptr<MultiTouchDecoder> decoder;
    test::PadStream stream;
    double now = 10;
};

TEST_F(BrowserPadSessionTest, ThreeFingersMoveTheSelectionAndASwipeLoadsOntoThatSide) {
    pad->setPadMode(true);
    ASSERT_TRUE(model->padMode());
    browser->setOpen(true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(browser->state().rows.size(), 10u);
    ASSERT_EQ(browser->state().selected, 0);
    const Rect& s = model->layout().surface;
    const Point start{s.minX() + s.width() * 0.35, s.minY() + s.height() * 0.2};
    const double crossfader = model->rawValue(ControlID::crossfader());

    // Down by three rows and a half, in small steps.
    three(start, {0, 0}, 10.0, true);
    for (int i = 1; i <= 14; ++i)
        three(start, {0, BrowserPadRouter::kRowTravel * 3.5 * i / 14}, 10.0 + 0.016 * i);
    play();
    EXPECT_EQ(browser->state().selected, 3);
    lift(10.4);

    // Sideways to the right: deck 2 loads the selected track.
    three(start, {0, 0}, 11.0, true);
    for (int i = 1; i <= 10; ++i)
        three(start, {BrowserPadRouter::kLoadTravel * 1.5 * i / 10, 2}, 11.0 + 0.016 * i);
    play();
    lift(11.3);
    EXPECT_TRUE(model->deck(1).loading) << "deck 2's load began";
    EXPECT_FALSE(model->deck(0).loading);
    EXPECT_EQ(model->rawValue(ControlID::crossfader()), crossfader) << "the surface was not played";

    // Closed, three fingers move nothing in it.
    browser->setOpen(false);
    three(start, {0, 0}, 12.0, true);
    for (int i = 1; i <= 6; ++i) three(start, {0, BrowserPadRouter::kRowTravel * i}, 12.0 + 0.016 * i);
    play();
    lift(12.3);
    EXPECT_EQ(browser->state().selected, 3);
    pad->setPadMode(false);
}

} // namespace
} // namespace padloom
