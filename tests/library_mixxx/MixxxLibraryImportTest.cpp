// Mixxx's library made by the real Mixxx (Debian's 2.3, in a window on a private Xvfb server
// with Openbox): on a first start it creates its database, asks for the music folder (typed
// into its dialog) and scans it; on the next it analyses the two tracks it is asked to load
// (tempo, key) and sets hot cues
// from its own keyboard mapping (z and x on deck 1, m on deck 2); quitting with Ctrl+Q saves
// it all. Then Padloom imports that database.
//
// Without a sound device Mixxx's engine does not run, so its decks stay at their start and
// the hot cues it sets sit there. Crates are added to Mixxx's own tables afterwards, rows as
// Mixxx writes them, since making one takes its crate dialog.

#include "../library/LibraryFixtures.h"

#include "app_xvfb/WindowManager.h"
#include "input_xvfb/XvfbServer.h"
#include "library/MixxxImport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace padloom::library {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kMixxxLimit = std::chrono::seconds(240);

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A click every beat: Mixxx's tempo tracker finds `bpm` in it.
void writeClickTrack(const fs::path& file, int bpm, const std::string& title) {
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i \"aevalsrc='if(lt(mod(t,60/" + std::to_string(bpm) +
        "),0.03),0.8*sin(2*PI*1000*t),0)':s=44100:d=40\" -ac 2 -metadata title='" + title +
        "' -metadata artist='Metronome' '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class RealMixxx {
public:
    RealMixxx(const std::string& display, const fs::path& home, const fs::path& music, std::vector<std::string> args)
        : display_(display), home_(home), music_(music) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int log = ::open((home / "mixxx-output.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::unsetenv("WAYLAND_DISPLAY");
            // Mixxx's PortAudio must not start a JACK server of its own.
            ::setenv("JACK_NO_START_SERVER", "1", 1);
            std::vector<char*> argv{const_cast<char*>("mixxx"), const_cast<char*>("--logLevel"),
                                    const_cast<char*>("debug")};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("mixxx", argv.data());
            std::_Exit(127);
        }
    }
    ~RealMixxx() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    bool running() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }

    /// Answers the questions of a start without a music folder or a sound device, until
    /// `ready` holds; false when Mixxx ended or the time ran out.
    bool runUntil(const test::XvfbServer& x, const std::function<bool()>& ready) {
        const auto deadline = Clock::now() + kMixxxLimit;
        while (Clock::now() < deadline && running()) {
            answerQuestions(x);
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    /// Answers the music folder question with `music`, as a user adds a folder in Mixxx, and
    /// goes on without a sound device.
    void answerQuestions(const test::XvfbServer& x) {
        if (x.xdotool("search --name \"Choose music library directory\" windowactivate --sync %1 key ctrl+a")) {
            x.xdotool("type --delay 20 '" + music_.string() + "'");
            x.xdotool("key Return");
        }
        x.xdotool("search --name \"No Output Devices\" windowactivate --sync %1 key Return");
    }

    /// Presses `keys` in Mixxx's main window, one at a time.
    bool press(const test::XvfbServer& x, const std::vector<std::string>& keys) {
        if (!x.xdotool("search --onlyvisible --name \"^Mixxx$\" windowactivate --sync %1")) return false;
        for (const auto& k : keys) {
            if (!x.xdotool("key " + k)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return true;
    }

    /// Quits with Ctrl+Q (Mixxx saves its tracks) and waits for the end.
    bool quit(const test::XvfbServer& x) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (running() && Clock::now() < deadline) {
            answerQuestions(x);
            x.xdotool("search --onlyvisible --name \"^Mixxx$\" windowactivate --sync %1 key ctrl+q");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return !running();
    }

private:
    std::string display_;
    fs::path home_;
    fs::path music_;
    pid_t pid_ = -1;
};

TEST(MixxxLibraryImport, TracksTempoKeysHotCuesAndCratesFromADatabaseTheRealMixxxMade) {
    test::TempFolder home;
    const fs::path music = home / "Music";
    fs::create_directories(music);
    writeClickTrack(music / "click120.wav", 120, "Click One Twenty");
    writeClickTrack(music / "click128.wav", 128, "Click One Twenty-Eight");
    test::XvfbServer x("1280x1024x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::WindowManager wm(x.display(), (home / "openbox-ready").string());
    ASSERT_TRUE(wm.running()) << "Openbox did not start";
    const fs::path mixxxDb = mixxxDatabaseFile(home.path());
    // What Mixxx logs, as it logs it (its own log file is written in bursts).
    const fs::path mixxxLog = home / "mixxx-output.log";

    {
        // First start: Mixxx makes its database, asks for the music folder and scans it.
        RealMixxx first(x.display(), home.path(), music, {});
        ASSERT_TRUE(first.runUntil(x, [&] { return count(readAll(mixxxLog), "Scan finished cleanly") > 0; }))
            << readAll(mixxxLog).substr(0, 4000);
        ASSERT_TRUE(first.quit(x));
    }
    ASSERT_TRUE(fs::exists(mixxxDb));
    {
        // Second start: both tracks loaded, analysed, hot cues set.
        RealMixxx second(x.display(), home.path(), music, {(music / "click120.wav").string(), (music / "click128.wav").string()});
        ASSERT_TRUE(second.runUntil(x, [&] {
            const auto log = readAll(mixxxLog);
            return count(log, "Saved waveform summary analysis") >= 2 &&
                   count(log, "adjusting phase by") >= 2 && count(log, "Key Histogram") >= 2;
        })) << readAll(mixxxLog).substr(0, 4000);
        ASSERT_TRUE(second.press(x, {"z", "x", "m"}));
        ASSERT_TRUE(second.quit(x));
    }
    {
        Connection db(mixxxDb.string(), 0x00000002);
        db.exec("INSERT INTO crates(name) VALUES ('Peak time');"
                "INSERT INTO crate_tracks(crate_id, track_id) SELECT c.id, l.id FROM crates c, library l "
                "WHERE c.name = 'Peak time'");
        ASSERT_EQ(db.scalar("SELECT count(*) FROM cues WHERE type = 1 AND hotcue >= 0"), 3)
            << "Mixxx did not save the three hot cues";
    }

    test::TempFolder data;
    auto store = test::openStore(data / "library.db");
    const auto report = importMixxxLibrary(store, mixxxDb);
    EXPECT_EQ(report.tracks, 2);
    EXPECT_EQ(report.withBpm, 2);
    EXPECT_EQ(report.hotCues, 3);
    EXPECT_EQ(report.crates, 1);

    const auto t120 = store.trackIdForPath(music / "click120.wav");
    const auto t128 = store.trackIdForPath(music / "click128.wav");
    ASSERT_TRUE(t120 && t128);
    EXPECT_NEAR(store.track(*t120)->bpm.value_or(0), 120.0, 0.5);
    EXPECT_NEAR(store.track(*t128)->bpm.value_or(0), 128.0, 0.5);
    EXPECT_FALSE(store.track(*t120)->key.empty());
    EXPECT_EQ(store.track(*t128)->title, "Click One Twenty-Eight");
    EXPECT_FALSE(store.track(*t120)->missing);
    const auto m120 = store.memory(*t120);
    const auto m128 = store.memory(*t128);
    ASSERT_TRUE(m120.hotCues[0] && m120.hotCues[1]);
    EXPECT_FALSE(m120.hotCues[2]);
    ASSERT_TRUE(m128.hotCues[0]);
    EXPECT_FALSE(m128.hotCues[1]);
    // The decks stood at their start: the cues sit within a frame of it.
    EXPECT_LT(m120.hotCues[0]->position, 0.001);
    EXPECT_NE(m120.hotCues[0]->colour, 0u);
    SearchQuery crate;
    crate.crate = store.crates().at(0).id;
    EXPECT_EQ(store.search(crate).size(), 2u);

    // Mixxx's database is only read.
    Connection check(mixxxDb.string(), 0x00000001);
    EXPECT_EQ(check.scalar("SELECT count(*) FROM cues WHERE type = 1 AND hotcue >= 0"), 3);
}

} // namespace
} // namespace padloom::library
