// The Library menu and what the window hears from the library, over a real library on a
// temporary data folder with real files, its answers run by the Qt event loop: the music folder
// scanned at start with its progress in the footer's line, folders added and removed, the whole
// library analysed (the menu item turns into its stop), Mixxx's library imported with its
// result said, and a play noted once per file and session.
#include "AppFixture.h"
#include "app/LibraryHost.h"
#include "app/LibraryMenu.h"
#include "app/QtExecutor.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;

// Runs the Qt event loop in slices of at most 20 ms until done() holds, so the library's queued
// answers get delivered on this thread. It returns false once the deadline passes (60 s by
// default), and callers turn that into a failed assertion rather than a hang.
bool runUntil(const std::function<bool()>& done, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Finds an action in the menu by its exact text. It returns nullptr when the menu lacks it, which
// is why tests assert before triggering.
QAction* item(QMenu* menu, const char* title) {
    for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf8(title)) return a;
    return nullptr;
}

class LibraryMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Three tones, t0 to t2, of 4, 5 and 6 seconds fill the music folder; t2's 6 seconds is
        // checked after analysis.
        for (int i = 0; i < 3; ++i) tone(music / ("t" + std::to_string(i) + ".wav"), 4 + i);
        executor = std::make_unique<QtExecutor>();
        LibraryHost::Options o;
        o.executor = executor.get();
        // Stands in for the process environment with three names only; any other name reads as
        // unset. XDG_DATA_HOME under the temporary root puts the database at
        // root/data/Padloom/library.db, as the first test checks.
        o.environment = [this](const char* name) -> std::optional<std::string> {
            const std::map<std::string, std::string> env{{"HOME", root.string()},
                                                         {"XDG_DATA_HOME", (root / "data").string()},
                                                         {"XDG_MUSIC_DIR", music.string()}};
            const auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        o.onNotice = [this](const std::string& text) { notices.push_back(text); };
        // Each status report appends to all three vectors at once, so index i of problems,
        // activities and progresses belongs to the same report.
        o.onStatus = [this](const std::string& problem, const std::string& activity, std::optional<double> progress) {
            problems.push_back(problem);
            activities.push_back(activity);
            progresses.push_back(progress);
        };
        host = std::make_unique<LibraryHost>(std::move(o));
        menu = std::make_unique<LibraryMenu>(window, *host);
        // A change in the library rebuilds the menu, which is how the analyse item turns into its
        // stop without an explicit refresh.
        host->setOnChanged([this] { menu->refresh(); });
        host->setOnTracksChanged([this] { ++tracksChanged; });
        // The choosers replace the file dialogs: the folder one returns chosenFolder, and the file
        // one returns chosenFile and records the start path it was offered.
        menu->setChoosers([this](const QString&, const QString&) { return chosenFolder; },
                          [this](const QString&, const QString& start) {
                              offeredFile = start;
                              return chosenFile;
                          });
    }
    void TearDown() override {
        // The menu was built over *host, so it is reset first.
        menu.reset();
        host.reset();
    }
    static void tone(const fs::path& file, double seconds) {
        fs::create_directories(file.parent_path());
        // Runs ffmpeg through the shell to write a stereo 330 Hz sine of the given length. A
        // nonzero exit fails the test, so ffmpeg must be on the path.
        const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=f=330:d=" +
                                    std::to_string(seconds) + " -ac 2 '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    bool noticed(const std::string& start) const {
        // rfind(start, 0) == 0 is a prefix test: a line matches when it begins with start.
        for (const auto& n : notices)
            if (n.rfind(start, 0) == 0) return true;
        return false;
    }
    bool sawActivity(const std::string& start) const {
        for (const auto& a : activities)
            if (a.rfind(start, 0) == 0) return true;
        return false;
    }

    // Members are initialised in declaration order, so the application exists before the
    // QMainWindow below is built. For the same reason dir is built before root, and root before
    // music.
    bool appMade = (ensureApp(), true); // before the window
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::path music = root / "music";
    std::unique_ptr<QtExecutor> executor;
    QMainWindow window;
    std::unique_ptr<LibraryHost> host;
    std::unique_ptr<LibraryMenu> menu;
    std::vector<std::string> notices, problems, activities;
    std::vector<std::optional<double>> progresses; ///< beside each activity line
    int tracksChanged = 0; ///< times the library said its tracks changed (the browser asks again)
    QString chosenFolder, chosenFile, offeredFile;
};

TEST_F(LibraryMenuTest, TheMusicFolderIsScannedAtStartWithItsProgress) {
    EXPECT_EQ(host->databaseFile(), root / "data/Padloom/library.db");
    // The scan starts by itself once the host is made, and "3 new" counts the three tones.
    ASSERT_TRUE(runUntil([&] { return noticed("Music folders scanned: 3 new"); })) << ::testing::PrintToString(notices);
    EXPECT_TRUE(sawActivity("Scanning music folders: ")) << ::testing::PrintToString(activities);
    EXPECT_EQ(activities.back(), "") << "nothing shown once the scan is done";
    // The footer's bar: shown beside each scanning line, from 0 towards 1, gone when idle.
    ASSERT_EQ(progresses.size(), activities.size());
    for (std::size_t i = 0; i < activities.size(); ++i) {
        // A progress value is present exactly when the line is non-empty, and it stays within [0,
        // 1) while scanning.
        EXPECT_EQ(progresses[i].has_value(), !activities[i].empty()) << activities[i];
        if (progresses[i]) {
            EXPECT_TRUE(*progresses[i] >= 0 && *progresses[i] < 1) << *progresses[i];
        }
    }
    for (const auto& p : problems) EXPECT_EQ(p, "");
    ASSERT_TRUE(runUntil([&] { return host->folders().size() == 1; }));
    EXPECT_EQ(host->folders()[0], music);
    EXPECT_EQ(tracksChanged, 1) << "the scan that found tracks says so";

    // A scan that finds nothing new changes nothing the browser shows.
    activities.clear();
    // Refreshing first means the rescan item is read from a current menu.
    menu->refresh();
    ASSERT_NE(item(menu->menu(), LibraryMenu::kRescan), nullptr);
    item(menu->menu(), LibraryMenu::kRescan)->trigger();
    ASSERT_TRUE(runUntil([&] { return sawActivity("Scanning music folders: ") && activities.back().empty(); }))
        << ::testing::PrintToString(activities);
    // The rescan found no new files, so tracksChanged stays at 1.
    EXPECT_EQ(tracksChanged, 1);
}

TEST_F(LibraryMenuTest, FoldersAreAddedAndRemovedFromTheMenu) {
    ASSERT_TRUE(runUntil([&] { return host->folders().size() == 1 && noticed("Music folders scanned"); }));
    const fs::path more = root / "more";
    // A second folder with one three-second file; the folder chooser returns it when Add folder
    // fires.
    tone(more / "extra.wav", 3);
    chosenFolder = QString::fromStdString(more.string());
    menu->refresh();
    ASSERT_NE(item(menu->menu(), LibraryMenu::kAddFolder), nullptr);
    item(menu->menu(), LibraryMenu::kAddFolder)->trigger();
    ASSERT_TRUE(runUntil([&] { return host->folders().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return noticed("Music folders scanned: 1 new"); })) << ::testing::PrintToString(notices);
    EXPECT_EQ(tracksChanged, 2) << "a folder's new tracks reach an open browser";

    QAction* remove = item(menu->menu(), LibraryMenu::kRemoveFolder);
    ASSERT_TRUE(remove && remove->menu());
    QStringList listed;
    for (QAction* a : remove->menu()->actions()) listed << a->text();
    // The removal submenu lists the new folder before the music folder, so front() removes "more".
    EXPECT_EQ(listed, QStringList({QString::fromStdString(more.string()), QString::fromStdString(music.string())}));
    remove->menu()->actions().front()->trigger();
    ASSERT_TRUE(runUntil([&] { return host->folders().size() == 1; }));
    EXPECT_EQ(host->folders()[0], music);
}

TEST_F(LibraryMenuTest, TheWholeLibraryIsAnalysedFromTheMenuAndCanBeStopped) {
    ASSERT_TRUE(runUntil([&] { return noticed("Music folders scanned"); }));
    menu->refresh();
    ASSERT_NE(item(menu->menu(), LibraryMenu::kAnalyse), nullptr);
    item(menu->menu(), LibraryMenu::kAnalyse)->trigger();
    // Triggering alone starts the analysis; this is checked at once, with no event processing in
    // between.
    EXPECT_TRUE(host->analysing());
    EXPECT_NE(item(menu->menu(), LibraryMenu::kStopAnalysing), nullptr) << "the item turns into its stop";
    ASSERT_TRUE(runUntil([&] { return noticed("Library analysis finished: 3 tracks analysed"); }))
        << ::testing::PrintToString(notices);
    EXPECT_TRUE(sawActivity("Analysing the library: ")) << ::testing::PrintToString(activities);
    // At least one report during the analysis carries progress above 0, and the last report
    // carries none.
    EXPECT_TRUE(std::any_of(progresses.begin(), progresses.end(), [](auto p) { return p && *p > 0; }))
        << "the bar moves as tracks are analysed";
    EXPECT_FALSE(progresses.back().has_value());
    EXPECT_EQ(activities.back(), "");
    EXPECT_NE(item(menu->menu(), LibraryMenu::kAnalyse), nullptr);
    // Every track analysed: a load of one reads its analysis.
    const WaveformPtr kept = host->keptAnalysis((music / "t2.wav").string());
    ASSERT_TRUE(kept);
    EXPECT_NEAR(kept->duration, 6.0, 0.05);
}

TEST_F(LibraryMenuTest, MixxxsLibraryIsImportedAndTheResultSaid) {
    ASSERT_TRUE(runUntil([&] { return noticed("Music folders scanned"); }));
    const fs::path mixxx = root / "mixxxdb.sqlite";
    const std::string present = (music / "t0.wav").string();
    // A minimal library in Mixxx's table layout, holding one track at t0.wav with two hot cues and
    // one crate that contains it. The expected notice counts 1 track, 2 hot cues and 1 crate.
    const std::string sql =
        "CREATE TABLE track_locations(id INTEGER PRIMARY KEY, location TEXT UNIQUE, filename TEXT, directory TEXT,"
        " filesize INTEGER, fs_deleted INTEGER, needs_verification INTEGER);"
        "CREATE TABLE library(id INTEGER PRIMARY KEY, artist TEXT, title TEXT, album TEXT, genre TEXT,"
        " location INTEGER, duration INTEGER, samplerate INTEGER, cuepoint INTEGER, bpm FLOAT, key TEXT,"
        " mixxx_deleted INTEGER);"
        "CREATE TABLE cues(id INTEGER PRIMARY KEY, track_id INTEGER NOT NULL, type INTEGER DEFAULT 0 NOT NULL,"
        " position INTEGER DEFAULT -1 NOT NULL, length INTEGER DEFAULT 0 NOT NULL, hotcue INTEGER DEFAULT -1 NOT NULL,"
        " label TEXT DEFAULT '' NOT NULL, color INTEGER DEFAULT 4294901760 NOT NULL);"
        "CREATE TABLE crates(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, count INTEGER DEFAULT 0,"
        " show INTEGER DEFAULT 1, locked INTEGER DEFAULT 0, autodj_source INTEGER DEFAULT 0);"
        "CREATE TABLE crate_tracks(crate_id INTEGER NOT NULL, track_id INTEGER NOT NULL, UNIQUE (crate_id, track_id));"
        "INSERT INTO track_locations VALUES (1, '" + present + "', 't0.wav', '" + music.string() + "', 1, 0, 0);"
        "INSERT INTO library VALUES (10, 'A', 'Mixxx Title', '', '', 1, 4, 44100, 0, 128.0, 'Am', 0);"
        "INSERT INTO cues(track_id, type, position, hotcue) VALUES (10, 1, 88200, 0), (10, 1, 176400, 1);"
        "INSERT INTO crates(id, name) VALUES (1, 'Warm-up');"
        "INSERT INTO crate_tracks VALUES (1, 10);";
    // The file is written by the sqlite3 command-line tool, which must be on the path; a nonzero
    // exit fails the test.
    ASSERT_EQ(std::system(("sqlite3 '" + mixxx.string() + "' \"" + sql + "\"").c_str()), 0);

    menu->refresh();
    chosenFile = QString::fromStdString(mixxx.string());
    item(menu->menu(), LibraryMenu::kImportMixxx)->trigger();
    // The dialog's start path comes from QDir::homePath, the real home, not the HOME given to the
    // library.
    EXPECT_EQ(offeredFile.toStdString(), (fs::path(QDir::homePath().toStdString()) / ".mixxx/mixxxdb.sqlite").string())
        << "the dialog starts at Mixxx's own library";
    ASSERT_TRUE(runUntil([&] { return noticed("Imported "); })) << ::testing::PrintToString(notices);
    EXPECT_TRUE(noticed("Imported 1 tracks, 2 hot cues, 1 crates from Mixxx")) << ::testing::PrintToString(notices);
    const int afterImport = tracksChanged;
    EXPECT_GT(afterImport, 1) << "an import's tracks reach an open browser";

    // A file that is not Mixxx's library is refused with the reason.
    chosenFile = QString::fromStdString((music / "t1.wav").string());
    item(menu->menu(), LibraryMenu::kImportMixxx)->trigger();
    ASSERT_TRUE(runUntil([&] { return noticed("Mixxx's library could not be imported: "); }))
        << ::testing::PrintToString(notices);
}

TEST_F(LibraryMenuTest, AFilesFirstPlayIsNotedOncePerSession) {
    ASSERT_TRUE(runUntil([&] { return noticed("Music folders scanned"); }));
    // A file from outside the music folders joins the library when it is played.
    const fs::path outside = root / "elsewhere/new.wav";
    tone(outside, 2);
    const int changedBefore = tracksChanged;
    // outside is played twice, on two decks, and t1 once; the session history holds each file only
    // once, with the most recent first.
    host->firstPlay(outside.string(), 1);
    host->firstPlay(outside.string(), 0); // loaded again later in the session
    host->firstPlay((music / "t1.wav").string(), 0);
    std::optional<std::vector<library::TrackRow>> rows;
    // Each pass issues a fresh search, flushes the service and runs events so the answer can
    // arrive. The result of runUntil is not checked here; the assertions after it catch a timeout.
    runUntil([&] {
        library::SearchQuery q;
        q.sessionHistory = true;
        host->service().search(q, [&](std::vector<library::TrackRow> r) { rows = std::move(r); });
        host->service().flush();
        QApplication::processEvents();
        return rows && rows->size() == 2;
    });
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].path, (music / "t1.wav").string()) << "the last played first";
    EXPECT_EQ((*rows)[1].path, outside.string());
    EXPECT_TRUE((*rows)[1].lastPlayed);
    EXPECT_EQ(tracksChanged - changedBefore, 2) << "an open browser hears of each track entering the history";
}

TEST_F(LibraryMenuTest, TheFootersLinesForEachLibraryState) {
    using library::OpenState;
    // With ready the line is empty; with temporary the wording depends on the detail text, "in
    // use" or "cannot be used".
    EXPECT_EQ(LibraryHost::problemLine({OpenState::ready, ""}), "");
    EXPECT_EQ(LibraryHost::problemLine({OpenState::readOnly, "x"}), "Library is read-only: cues and new tracks are not saved");
    EXPECT_EQ(LibraryHost::problemLine({OpenState::setAside, "x"}), "Library was damaged: set aside, a new one started");
    EXPECT_EQ(LibraryHost::problemLine({OpenState::temporary, "The library at /a is in use by another program: ..."}),
              "Library is in use by another program: nothing is saved this session");
    EXPECT_EQ(LibraryHost::problemLine({OpenState::temporary, "The library at /a cannot be used (newer)"}),
              "Library cannot be used: nothing is saved this session");
    // A scan at 5 of 200 reads "5 of 200", while 0 of 0 shows nothing. When an analysis is also
    // running, both parts are joined on one line with a dot between them.
    const library::ScanProgress scanning{5, 200}, empty{0, 0};
    EXPECT_EQ(LibraryHost::activityLine(&scanning, {}), "Scanning music folders: 5 of 200");
    EXPECT_EQ(LibraryHost::activityLine(&empty, {}), "") << "a scan of nothing shows nothing";
    EXPECT_EQ(LibraryHost::activityLine(&scanning, {3, 16, true}),
              "Scanning music folders: 5 of 200   ·   Analysing the library: 3 done, 16 next");
}

} // namespace
} // namespace padloom::test
