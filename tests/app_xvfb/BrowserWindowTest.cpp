// The library browser in the real program, in a window on a private X server under a real
// window manager, driven by key presses through XTest: open it, search, load onto a deck's
// side, and a load onto a playing deck refused with the footer's notice.
#include "../library/LibraryFixtures.h"
#include "../library/MainQueue.h"
#include "app_xvfb/AppProcess.h"
#include "app_xvfb/DesktopSuite.h"

#include "library/LibraryService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;

class BrowserWindowTest : public DesktopSuite {
  protected:
    /// A library of three short files in a private data folder, made and scanned by the
    /// library's own service before the program starts; the program finds it there.
    void makeLibrary(const fs::path& data, const fs::path& music) {
        writeWav(music / "blue.wav", 2.0, "Blue Monday", "New Order");
        writeWav(music / "window.wav", 2.0, "Windowlicker", "Aphex Twin", 330);
        writeWav(music / "strings.wav", 2.0, "Strings of Life", "Derrick May", 550);
        MainQueue queue;
        bool scanned = false;
        library::LibraryService::Options o;
        o.databaseFile = data / "Padloom" / "library.db";
        o.firstFolders = {music};
        o.post = queue.poster();
        o.onScanFinished = [&](const library::ScanReport&) { scanned = true; };
        library::LibraryService service(std::move(o));
        ASSERT_TRUE(queue.runUntil([&] { return scanned; }, 60)) << "the scan did not finish";
        service.flush();
    }
};

TEST_F(BrowserWindowTest, TypeToFindATrackLoadItOnTheDecksSideAndAPlayingDeckRefuses) {
    const fs::path h = home.path().toStdString();
    const fs::path music = h / "Music";
    fs::create_directories(h / "config");
    {
        std::ofstream dirs(h / "config" / "user-dirs.dirs");
        dirs << "XDG_MUSIC_DIR=\"" << music.string() << "\"\n";
    }
    makeLibrary(h / "data", music);
    std::vector<std::string> env = silentEnvironment(h.string());
    env.push_back("XDG_DATA_HOME=" + (h / "data").string());
    env.push_back("HOME=" + h.string());
    AppProcess app(display(), env);
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    ASSERT_TRUE(app.waitForLine("deck 2 loaded", kStartGuardSeconds)) << app.transcript();
    ASSERT_FALSE(app.waitForPrefix("footer: No audio output", 10).empty()) << app.transcript();
    focusMain();

    x("key Tab");
    ASSERT_TRUE(app.waitForLine("browser open", 10)) << app.transcript();
    x("type --delay 30 str");
    ASSERT_TRUE(app.waitForLatest("browser selected: ", "browser selected: Strings of Life", 10))
        << app.transcript();
    x("key Right");
    EXPECT_TRUE(app.waitForLine("deck 2 title: Strings of Life", 30)) << app.transcript();

    // Deck 2 plays (the browser closed, so that L is the deck's key again).
    x("key Tab");
    ASSERT_TRUE(app.waitForLine("browser closed", 10)) << app.transcript();
    x("key l");
    ASSERT_TRUE(app.waitForLine("deck 2 playing", 10)) << app.transcript();
    x("key Tab");
    ASSERT_TRUE(app.waitForLine("browser open", 10)) << app.transcript();
    x("key Escape");
    x("type --delay 30 blue");
    ASSERT_TRUE(app.waitForLatest("browser selected: ", "browser selected: Blue Monday", 10))
        << app.transcript();
    x("key Right");
    EXPECT_NE(app.waitForPrefix("footer: ", 10)
                  .find("Deck 2 is playing: pause it first, or hold shift to load onto it"),
              std::string::npos)
        << app.transcript();
    EXPECT_TRUE(app.waitForLatest("deck 2 ", "deck 2 playing", 1)) << "it plays on";
    EXPECT_TRUE(app.waitForLatest("deck 2 title: ", "deck 2 title: Strings of Life", 1));

    // Return takes the deck that is not playing.
    x("key Return");
    EXPECT_TRUE(app.waitForLine("deck 1 title: Blue Monday", 30)) << app.transcript();
    // Shift lets the load replace the playing track.
    x("key Escape");
    x("type --delay 30 window");
    ASSERT_TRUE(app.waitForLatest("browser selected: ", "browser selected: Windowlicker", 10))
        << app.transcript();
    x("key shift+Right");
    EXPECT_TRUE(app.waitForLine("deck 2 title: Windowlicker", 30)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
