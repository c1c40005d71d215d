// The track library seen on the real program in a window: a second load of an hour-long track
// takes the analysis the first load kept (the read-outs are final while the file still
// decodes), and a library that is read-only, locked by another program or damaged is reported
// in the window while the decks still play.
#include "app_xvfb/AppProcess.h"
#include "input_xvfb/XvfbServer.h"
#include "support/ChildProcess.h"
#include "support/SmallDisk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;

class LibraryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
    }
    std::string h() const { return home.path().toStdString(); }
    // The silent run's environment with the library's data folder at `data`.
    std::vector<std::string> environment(const std::string& data) const {
        std::vector<std::string> env = silentEnvironment(h());
        env.push_back("XDG_DATA_HOME=" + data);
        return env;
    }
    std::string x(const std::string& args) const { return xdotool(server.display(), args); }
    void play(AppProcess& app) {
        focusMainWindow(server.display());
        x("key s");
        EXPECT_TRUE(app.waitForLine("deck 1 playing", 20)) << app.transcript();
    }
    // Runs the program on `data` until both decks are loaded, then ends it: the library exists.
    void makeLibrary(const std::string& data) {
        AppProcess app(server.display(), environment(data));
        ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
        ASSERT_TRUE(app.waitForLine("deck 2 loaded", kStartGuardSeconds)) << app.transcript();
        ::kill(app.pid(), SIGTERM);
        ASSERT_EQ(app.waitForExit(60), 0);
        // Everything in the file itself, none left in the log: damage to the file's first
        // page is then damage to the library (a file left empty beside its log is read as new).
        const std::string db = data + "/Padloom/library.db";
        ASSERT_EQ(std::system(("sqlite3 '" + db + "' 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null").c_str()), 0);
        ASSERT_GT(fs::file_size(db), 4096u);
    }
    // Where in the transcript `line` stands; past the end when it is not there.
    static std::size_t where(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    XvfbServer server{"1920x1200x24"};
    QTemporaryDir home;
};

TEST_F(LibraryWindowTest, ASecondLoadOfAnHourLongTrackShowsItsWholeAnalysisAtOnce) {
    // An hour of beeps, small enough to make quickly: 8 kHz mono MP3 at 8 kbit/s (3.6 MB).
    const std::string file = h() + "/hour.mp3";
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                             "\"aevalsrc='if(lt(mod(t,0.5),0.03),0.8*sin(2*PI*880*t),0.05*sin(2*PI*110*t))':s=8000:d=3600\" "
                             "-ac 1 -c:a libmp3lame -b:a 8k '" + file + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string data = h() + "/data";

    std::string firstBpm;
    {
        AppProcess app(server.display(), environment(data), {file});
        ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
        firstBpm = app.waitForPrefix("deck 1 analysed: ", kStartGuardSeconds);
        ASSERT_FALSE(firstBpm.empty()) << app.transcript();
        const auto lines = split(app.transcript());
        // The first load analysed as it decoded: its read-outs were final only once the whole
        // file was decoded.
        EXPECT_LE(where(lines, "deck 1 decoded"), where(lines, firstBpm)) << app.transcript();
        ::kill(app.pid(), SIGTERM);
        ASSERT_EQ(app.waitForExit(60), 0) << "the library keeps the analysis before the program ends";
    }
    AppProcess app(server.display(), environment(data), {file});
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    ASSERT_TRUE(app.waitForLine(firstBpm, kStartGuardSeconds)) << "the same tempo\n" << app.transcript();
    ASSERT_TRUE(app.waitForLine("deck 1 decoded", kStartGuardSeconds)) << app.transcript();
    const auto lines = split(app.transcript());
    // Final read-outs and the whole waveform came with the playable track, long before the
    // hour was decoded: nothing was analysed.
    EXPECT_LT(where(lines, firstBpm), where(lines, "deck 1 decoded")) << app.transcript();
    // In the same look as the load (one look prints a deck's lines together): the deck was
    // never seen analysing.
    for (std::size_t i = where(lines, "deck 1 loaded"); i < where(lines, firstBpm) && i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("deck 1 ", 0), 0u) << app.transcript();
    play(app);
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(60), 0);
}

TEST_F(LibraryWindowTest, ALibraryLockedByAnotherProgramIsReportedAndTheDecksPlay) {
    const std::string data = h() + "/data";
    makeLibrary(data);
    // A real sqlite3 holding the file in exclusive locking mode: no reader or writer gets in.
    ChildProcess holder({"sqlite3", data + "/Padloom/library.db"});
    holder.writeLine("PRAGMA locking_mode = EXCLUSIVE;");
    holder.writeLine("BEGIN EXCLUSIVE;");
    holder.writeLine("SELECT 'locked', count(*) FROM tracks;");
    ASSERT_TRUE(holder.waitForLine("locked", 30)) << "sqlite3 did not take the lock";

    AppProcess app(server.display(), environment(data));
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("library: Library is in use by another program: nothing is saved this session", 30))
        << app.transcript();
    play(app);
    // It lasts, in the footer too, where a notice would have gone by now.
    const auto lines = split(app.transcript());
    EXPECT_EQ(where(lines, "library clear"), lines.size()) << app.transcript();
    const auto footer = std::find_if(lines.rbegin(), lines.rend(),
                                     [](const std::string& l) { return l.rfind("footer", 0) == 0; });
    ASSERT_NE(footer, lines.rend()) << app.transcript();
    EXPECT_NE(footer->find("Library is in use by another program"), std::string::npos) << *footer;
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(60), 0);
}

TEST_F(LibraryWindowTest, ADamagedLibraryIsSetAsideReportedAndTheDecksPlay) {
    const std::string data = h() + "/data";
    makeLibrary(data);
    {
        std::fstream f(data + "/Padloom/library.db", std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(100, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    AppProcess app(server.display(), environment(data));
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("library: Library was damaged: set aside, a new one started", 30))
        << app.transcript();
    play(app);
    bool kept = false;
    for (const auto& e : fs::directory_iterator(data + "/Padloom"))
        kept = kept || e.path().filename().string().rfind("library.db.damaged-", 0) == 0;
    EXPECT_TRUE(kept) << "the damaged file is renamed, never deleted";
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(60), 0);
}

TEST_F(LibraryWindowTest, AReadOnlyLibraryIsReportedAndTheDecksPlay) {
    std::string why;
    auto disk = SmallDisk::mount(16 << 20, why);
    if (!disk) GTEST_SKIP() << "no private file system to make read-only: " << why;
    const std::string data = disk->root().string();
    makeLibrary(data);
    // Read-only for root too, whom permission bits do not stop.
    ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    AppProcess app(server.display(), environment(data));
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("library: Library is read-only: cues and new tracks are not saved", 30))
        << app.transcript();
    play(app);
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(60), 0);
}

} // namespace
} // namespace padloom::test
