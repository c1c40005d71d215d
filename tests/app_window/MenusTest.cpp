// The window's menus on a real X server with a window manager, chosen with real pointer clicks:
// File opens a track on either deck and lists recent tracks, Help shows the keys, getting
// started and About, and the DJ Software menu saves the mapping files of programs that have no
// Linux version into a chosen folder and says where the guides are.
#include "app/AboutPadloom.h"
#include "app/MainWindow.h"
#include "app/QtExecutor.h"
#include "app/RecentTracks.h"
#include "midi/DJSetup.h"
#include "support/InMemorySettingsStore.h"
#include "support/ModelFixtures.h"
#include "support/PrivateDesktop.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;
constexpr int kGuardMillis = 30000;

// One X server, window manager and application for the test process (CTest runs each test in
// a process of its own).
struct Desktop {
    PrivateDesktop session{"1920x1200x24"};
    std::string opened; // where the stand-in xdg-open writes what it was asked to open
};

Desktop& desktop() {
    // Ends with the process, stopping its servers; the application is never destroyed.
    static Desktop instance;
    static Desktop* d = [] {
        Desktop* made = &instance;
        const std::string h = made->session.home();
        // A stand-in for the desktop's opener: it notes the URL, so the test sees what the
        // window asked to show without starting a file manager.
        fs::create_directories(h + "/bin");
        made->opened = h + "/opened";
        std::ofstream(h + "/bin/xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << made->opened << "'\n";
        fs::permissions(h + "/bin/xdg-open", fs::perms(0755));
        ::setenv("PATH", (h + "/bin:" + std::getenv("PATH")).c_str(), 1);
        ::setenv("HOME", h.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", h.c_str(), 1);
        ::setenv("DISPLAY", made->session.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_CURRENT_DESKTOP");
        static int argc = 1;
        static char name[] = "app_window_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return made;
    }();
    return *d;
}

// A real click of the pointer on `at` inside `widget`, through the X server.
void click(QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(global.x()),
                       QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QStringList texts(const QMenu* menu) {
    QStringList list;
    for (const QAction* a : menu->actions())
        list << a->text();
    return list;
}

// Whether `expected` appear in `list` in this order (other entries may stand between).
bool inOrder(const QStringList& list, const QStringList& expected) {
    qsizetype at = 0;
    for (const QString& e : expected) {
        at = list.indexOf(e, at);
        if (at < 0) return false;
        ++at;
    }
    return true;
}

// The alert that a menu item shows, answered with OK once it is up; its words.
class AlertCatcher {
  public:
    AlertCatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            title = box->windowTitle();
            text = box->text() + QLatin1Char('\n') + box->informativeText();
            ++seen;
            box->accept();
        });
        timer_.start(20);
    }
    QString title, text;
    int seen = 0;

  private:
    QTimer timer_;
};

class MenusTest : public ::testing::Test {
  protected:
    // The application exists before the members below that need it.
    Desktop& desktop_ = desktop();

    void SetUp() override {
        ASSERT_TRUE(desktop().session.ready()) << desktop().session.failure();
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [this](const std::string& path, const LoadProgress&) {
            std::lock_guard lock(loadMutex);
            loaded.push_back(path);
            return makeTrack(30);
        };
        model = AppModel::create(false, std::move(services));
        window = std::make_unique<MainWindow>(model);
        window->setRecentTracks(&recent);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        model.reset();
    }

    // Clicks the menu bar's `title` and waits for its menu.
    QMenu* openMenu(const QString& title) {
        QMenuBar* bar = window->menuBar();
        for (QAction* a : bar->actions()) {
            if (a->text() != title) continue;
            click(bar, bar->actionGeometry(a).center());
            if (!QTest::qWaitFor([a] { return a->menu()->isVisible(); }, kGuardMillis)) return nullptr;
            return a->menu();
        }
        return nullptr;
    }
    // Clicks `item` in an open menu; for a submenu, waits for it and returns it.
    QMenu* choose(QMenu* menu, const QString& item) {
        for (QAction* a : menu->actions()) {
            if (a->text() != item) continue;
            click(menu, menu->actionGeometry(a).center());
            if (!a->menu()) return nullptr;
            return QTest::qWaitFor([a] { return a->menu()->isVisible(); }, kGuardMillis) ? a->menu()
                                                                                      : nullptr;
        }
        ADD_FAILURE() << "no item " << item.toStdString() << " in " << texts(menu).join(QLatin1Char('|')).toStdString();
        return nullptr;
    }

    std::shared_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    InMemorySettingsStore store;
    RecentTracks recent{store};
    QtExecutor executor;
    std::mutex loadMutex;
    std::vector<std::string> loaded; // asked of the loader, on its own thread
};

QFileDialog* openDialog(QWidget& window) {
    return window.findChild<QFileDialog*>(QStringLiteral("openTrack"));
}

TEST_F(MenusTest, FileOpensATrackOnEitherDeckAndFromRecentTracks) {
    QMenu* file = openMenu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(inOrder(texts(file), {"Open Track on Deck 1…", "Open Track on Deck 2…", "Open Recent", "Quit"}))
        << texts(file).join(QLatin1Char('|')).toStdString();
    choose(file, QStringLiteral("Open Track on Deck 2…"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return openDialog(*window) != nullptr; }, kGuardMillis));
    EXPECT_EQ(openDialog(*window)->windowTitle(), QStringLiteral("Load a track on Deck 2"));
    openDialog(*window)->reject();

    // Nothing opened yet: the recent list says so.
    file = openMenu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    QMenu* recents = choose(file, QStringLiteral("Open Recent"));
    ASSERT_NE(recents, nullptr);
    EXPECT_EQ(texts(recents), QStringList{"No Recent Tracks"});
    QTest::keyClick(recents, Qt::Key_Escape);
    QTest::keyClick(file, Qt::Key_Escape);

    QTemporaryDir dir;
    for (const char* name : {"older.flac", "newer.mp3"}) {
        const std::string path = dir.filePath(QString::fromUtf8(name)).toStdString();
        std::ofstream(path) << "x";
        recent.add(path);
    }
    file = openMenu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    recents = choose(file, QStringLiteral("Open Recent"));
    ASSERT_NE(recents, nullptr);
    EXPECT_EQ(texts(recents), (QStringList{"newer.mp3", "older.flac", "", "Clear Menu"}));
    QMenu* decks = choose(recents, QStringLiteral("older.flac"));
    ASSERT_NE(decks, nullptr);
    EXPECT_EQ(texts(decks), (QStringList{"On Deck 1", "On Deck 2"}));
    choose(decks, QStringLiteral("On Deck 2"));
    const std::string older = dir.filePath(QStringLiteral("older.flac")).toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(loadMutex);
            return loaded == std::vector<std::string>{older};
        },
        kGuardMillis));
    EXPECT_EQ(recent.tracks().front(), dir.filePath(QStringLiteral("older.flac")).toStdString())
        << "a track opened again leads the list";
}

TEST_F(MenusTest, HelpShowsTheKeysGettingStartedAndAbout) {
    QMenu* help = openMenu(QStringLiteral("Help"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(texts(help), (QStringList{"Keys", "Padloom Help", "", "About Padloom"}));
    choose(help, QStringLiteral("Keys"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->root().viewState().showKeys; },
                                kGuardMillis));
    window->root().viewState().showKeys = false;

    window->setAudioApi([] { return std::string("pipewire"); });
    struct Case {
        const char* item;
        QStringList words;
    };
    const Case cases[] = {
        {"About Padloom",
         {"Padloom " + AboutPadloom::version(), "Audio output:</b> PipeWire",
          QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), "FFmpeg", "RtAudio", "RtMidi", "JACK"}},
        {"Padloom Help", {"install-touchpad-access.sh", "<b>?</b> shows every key", "DJ Software menu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        AlertCatcher alert;
        help = openMenu(QStringLiteral("Help"));
        ASSERT_NE(help, nullptr);
        choose(help, QString::fromUtf8(c.item));
        ASSERT_TRUE(QTest::qWaitFor([&alert] { return alert.seen > 0; }, kGuardMillis));
        EXPECT_EQ(alert.title, QString::fromUtf8(c.item));
        for (const QString& w : c.words)
            EXPECT_TRUE(alert.text.contains(w)) << w.toStdString() << " not in " << alert.text.toStdString();
    }
}

TEST_F(MenusTest, ProgramsWithoutALinuxVersionSaveTheirFilesWhereTheUserChooses) {
    QTemporaryDir chosen;
    QString asked;
    window->setFolderChooser([&](const QString& title) {
        asked = title;
        return chosen.path();
    });
    QMenu* dj = openMenu(QStringLiteral("DJ Software"));
    ASSERT_NE(dj, nullptr);
    EXPECT_EQ(texts(dj), (QStringList{"rekordbox", "Set Up Mixxx…", "VirtualDJ", "", "Guides for Other DJ Apps…"}));
    QMenu* rekordbox = choose(dj, QStringLiteral("rekordbox"));
    ASSERT_NE(rekordbox, nullptr);
    EXPECT_EQ(texts(rekordbox), QStringList{"Save the mapping file…"});
    AlertCatcher alert;
    choose(rekordbox, QStringLiteral("Save the mapping file…"));
    ASSERT_TRUE(QTest::qWaitFor([&alert] { return alert.seen > 0; }, kGuardMillis));
    EXPECT_EQ(asked, QStringLiteral("Save the rekordbox mapping file in"));
    EXPECT_TRUE(alert.text.startsWith(QStringLiteral("The rekordbox mapping is saved"))) << alert.text.toStdString();
    EXPECT_TRUE(alert.text.contains(chosen.path())) << alert.text.toStdString();
    EXPECT_TRUE(fs::is_regular_file(chosen.filePath(QStringLiteral("Padloom.midi.csv")).toStdString()));
    EXPECT_FALSE(fs::exists(desktop().session.home() + "/Library"))
        << "nothing goes under a Mac's Library folder";
}

TEST_F(MenusTest, TheGuidesItemShowsTheFolderAndSaysWhereItIs) {
    fs::remove(desktop().opened);
    QMenu* dj = openMenu(QStringLiteral("DJ Software"));
    ASSERT_NE(dj, nullptr);
    AlertCatcher alert;
    choose(dj, QStringLiteral("Guides for Other DJ Apps…"));
    ASSERT_TRUE(QTest::qWaitFor([&alert] { return alert.seen > 0; }, kGuardMillis));
    const auto folder = DJSetup::guidesFolder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(alert.text.contains(QString::fromStdString(folder->string()))) << alert.text.toStdString();
    // The desktop was asked to show the folder as well.
    ASSERT_TRUE(QTest::qWaitFor([] { return fs::exists(desktop().opened); }, kGuardMillis));
    std::ifstream in(desktop().opened);
    std::string url;
    std::getline(in, url);
    EXPECT_EQ(url, "file://" + folder->string());
}

} // namespace
} // namespace padloom::test
