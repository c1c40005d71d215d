// The real program as a native Wayland client of a real compositor: sway on its headless
// backend, private to this suite (its own runtime folder in the build tree, so its own
// socket), started once for all tests. Keys come from a virtual keyboard that presses evdev
// codes; pictures from grim; the global shortcut from a stand-in portal on a private bus.
#include "app_xvfb/AppProcess.h"
#include "support/ChildProcess.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <glob.h>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace padloom::test {
namespace {

constexpr double kGuard = 30; // seconds; a deadline, never a wait

/// Evdev codes of the keys pressed.
namespace Key {
inline const char* s = "31";
inline const char* t = "20";
inline const char* c = "46";
inline const char* escape = "1";
inline const char* controlQ = "29+16";
} // namespace Key

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// sway on the headless backend. It will not run as root, so a root test runs it as the
/// unprivileged user nobody, in a folder that user owns; clients reach it by socket path.
class Sway {
  public:
    explicit Sway(const std::string& scratch) {
        std::string pattern = scratch + "/sway-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        const std::string config = folder_ + "/config";
        std::ofstream(config) << "xwayland disable\n"
                                 "output HEADLESS-1 mode 1920x1200\n"
                                 "exec echo \"ready $WAYLAND_DISPLAY\"\n";
        std::vector<std::string> argv{"sway", "-c", config};
        if (::geteuid() == 0) {
            if (::chown(folder_.c_str(), kNobody, kNobody) != 0) return;
            argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        process_ = std::make_unique<ChildProcess>(
            argv,
            std::vector<std::string>{"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_,
                                     "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=1"},
            folder_ + "/sway.log",
            std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK",
                                     "I3SOCK"});
        if (const auto ready = process_->waitForLine("ready ", kGuard))
            socket_ = folder_ + "/" + ready->substr(6);
        glob_t found{};
        if (::glob((folder_ + "/sway-ipc.*.sock").c_str(), 0, nullptr, &found) == 0 &&
            found.gl_pathc > 0)
            ipc_ = found.gl_pathv[0];
        ::globfree(&found);
    }
    ~Sway() {
        process_.reset();
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    /// The compositor's socket, empty when it did not start.
    const std::string& socket() const { return socket_; }
    std::string log() const { return readFile(folder_ + "/sway.log"); }
    /// The compositor's window tree as JSON.
    std::string tree() const { return shellOutput("swaymsg -s '" + ipc_ + "' -t get_tree -r"); }
    /// Waits until the tree has a window that matches every text in `parts`.
    bool waitForWindow(const std::vector<std::string>& parts, bool present = true) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string t = tree();
            bool all = true;
            for (const auto& p : parts)
                all = all && t.find(p) != std::string::npos;
            if (all == present) return true;
            ::usleep(50000); // polling the compositor's state; the deadline guards
        }
        return false;
    }
    /// Gives keyboard focus to the program's window of this title once it is mapped (a
    /// window shown again is mapped a little later than the program says so).
    bool focus(const std::string& title) const {
        const std::string command = "swaymsg -s '" + ipc_ +
                                    "' '[app_id=\"io.github.padloom.Padloom\" title=\"^" + title +
                                    "$\"] focus' >/dev/null 2>&1";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::system(command.c_str()) == 0) return true;
            ::usleep(50000); // polling the compositor's state; the deadline guards
        }
        return false;
    }
    /// The environment of a client of this compositor.
    std::vector<std::string> clientEnvironment(const std::string& runtime) const {
        return {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime};
    }
    /// Runs a Wayland client tool against this compositor; its exit status.
    int client(const std::string& command, const std::string& runtime) const {
        return std::system(("WAYLAND_DISPLAY='" + socket_ + "' XDG_RUNTIME_DIR='" + runtime +
                            "' " + command + " >/dev/null 2>&1")
                               .c_str());
    }

  private:
    static constexpr uid_t kNobody = 65534;
    std::string folder_, socket_, ipc_;
    std::unique_ptr<ChildProcess> process_;
};

/// An X server that writes every client connection to its log, with the client's process:
/// it shows whether the program talks to X at all while it runs on Wayland.
class AuditedXServer {
  public:
    explicit AuditedXServer(const std::string& log)
        : log_(log), server_({"Xvfb", "-displayfd", "1", "-audit", "4", "-nolisten", "tcp"}, {},
                             log) {
        if (const auto number = server_.waitForLine("", kGuard)) display_ = ":" + *number;
    }
    const std::string& display() const { return display_; }
    /// The log's client connections that came from process `pid`.
    int connectionsFrom(pid_t pid) const {
        std::istringstream lines(readFile(log_));
        int n = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("connected from") != std::string::npos &&
                line.find("pid=" + std::to_string(pid) + " ") != std::string::npos)
                ++n;
        }
        return n;
    }

  private:
    std::string log_;
    ChildProcess server_;
    std::string display_;
};

class WaylandSessionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new QTemporaryDir(QStringLiteral(PADLOOM_TEST_SCRATCH "/wayland-XXXXXX"));
        const std::string root = scratch_->path().toStdString();
        ::chmod(root.c_str(), 0711); // the compositor's user passes through to its folder
        sway_ = new Sway(root);
        bus_ = new PrivateBus(root);
        xserver_ = new AuditedXServer(root + "/xvfb.log");
        // One virtual keyboard for the whole suite, there before any program starts.
        if (!sway_->socket().empty()) {
            keyboard_ = new ChildProcess({PADLOOM_TEST_KEYS}, sway_->clientEnvironment(root));
            if (!keyboard_->waitForLine("ready", kGuard)) {
                delete keyboard_;
                keyboard_ = nullptr;
            }
        }
    }
    static void TearDownTestSuite() {
        delete keyboard_;
        delete xserver_;
        delete bus_;
        delete sway_;
        delete scratch_;
    }
    void SetUp() override {
        ASSERT_FALSE(sway_->socket().empty()) << "sway did not start:\n" << sway_->log();
        ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
        ASSERT_FALSE(xserver_->display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(keyboard_) << "no virtual keyboard";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
    }

    std::string homePath() const { return home.path().toStdString(); }
    /// The program's environment: a Wayland session, nothing forced on Qt, an X server
    /// that it should never use, the suite's bus, the stand-in touchpad.
    std::vector<std::string> environment() const {
        std::vector<std::string> env = silentEnvironment(homePath());
        env.insert(env.end(), {"WAYLAND_DISPLAY=" + sway_->socket(), "XDG_SESSION_TYPE=wayland",
                               "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(),
                               "PADLOOM_STANDIN_TOUCHPAD=1"});
        // A sanitizer build's leak report lists the suppressions it used on standard error.
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            env.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
        return env;
    }
    /// Presses a chord of keys in the window of this title; true once the compositor has
    /// taken it.
    bool keys(const char* chord, const std::string& title = "Padloom") const {
        return sway_->focus(title) && keyboard_->writeLine(chord) &&
               keyboard_->waitForLine("ok", kGuard).has_value();
    }
    int toggleCommand() const {
        return std::system(("XDG_RUNTIME_DIR='" + homePath() + "' " PADLOOM_BINARY
                            " --toggle-trackpad >/dev/null 2>&1")
                               .c_str());
    }

    QTemporaryDir home;
    static inline QTemporaryDir* scratch_ = nullptr;
    static inline Sway* sway_ = nullptr;
    static inline PrivateBus* bus_ = nullptr;
    static inline AuditedXServer* xserver_ = nullptr;
    static inline ChildProcess* keyboard_ = nullptr;
};

TEST_F(WaylandSessionTest, RunsNativelyDrawsTakesKeysAndPadModeQuietly) {
    const std::string errors = homePath() + "/stderr.txt";
    AppProcess app(xserver_->display(), environment(), {}, errors);
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kGuard)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("hot key none", 1)) << "no X grab, no portal: no hot key named";

    // A Wayland window of its own (an XWayland one would have no app id and another shell).
    ASSERT_TRUE(sway_->waitForWindow({"\"app_id\": \"io.github.padloom.Padloom\"",
                                      "\"shell\": \"xdg_shell\"", "\"name\": \"Padloom\""}))
        << sway_->tree();

    // A window is mapped with its first buffer, which on a slow machine can come before its
    // first drawn frame: the screen is looked at again until the window shows.
    const std::string shot = homePath() + "/screen.png";
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuard);
    std::set<QRgb> colours;
    do {
        ASSERT_EQ(sway_->client("grim '" + shot + "'", homePath()), 0);
        const QImage image(QString::fromStdString(shot));
        ASSERT_FALSE(image.isNull());
        colours.clear();
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        }
    } while (colours.size() <= 50u && std::chrono::steady_clock::now() < until);
    EXPECT_GT(colours.size(), 50u) << "the window is drawn, not blank";

    ASSERT_TRUE(keys(Key::s));
    EXPECT_TRUE(app.waitForLine("deck 1 playing", kGuard)) << app.transcript();
    ASSERT_TRUE(keys(Key::s));
    EXPECT_TRUE(app.waitForLine("deck 1 paused", kGuard)) << app.transcript();

    // Pad mode by key and by the toggle command another program runs.
    ASSERT_TRUE(keys(Key::t));
    EXPECT_TRUE(app.waitForLine("pad mode on", kGuard)) << app.transcript();
    ASSERT_TRUE(keys(Key::escape));
    EXPECT_TRUE(app.waitForLine("pad mode off", kGuard)) << app.transcript();
    EXPECT_EQ(toggleCommand(), 0);
    EXPECT_TRUE(app.waitForLine("pad mode on", kGuard)) << app.transcript();
    EXPECT_EQ(toggleCommand(), 0);
    EXPECT_TRUE(app.waitForLine("pad mode off", kGuard)) << app.transcript();

    // Controller mode's panel, pad mode in it, and back.
    ASSERT_TRUE(keys(Key::c));
    ASSERT_TRUE(app.waitForLine("overlay on", kGuard)) << app.transcript();
    EXPECT_TRUE(sway_->waitForWindow({"\"name\": \"Padloom Overlay\""})) << sway_->tree();
    EXPECT_EQ(toggleCommand(), 0);
    EXPECT_TRUE(app.waitForLine("pad mode on", kGuard)) << app.transcript();
    EXPECT_EQ(toggleCommand(), 0);
    EXPECT_TRUE(app.waitForLine("pad mode off", kGuard)) << app.transcript();
    ASSERT_TRUE(keys(Key::c, "Padloom Overlay"));
    EXPECT_TRUE(app.waitForLine("overlay off", kGuard)) << app.transcript();

    // A shortcut needs the window active, which the compositor confirms a moment after the
    // window has the keyboard again; a key pressed sooner is typed, not taken as Ctrl+Q.
    ASSERT_TRUE(sway_->focus("Padloom"));
    ASSERT_TRUE(app.waitForLatest("active window ", "active window Padloom", kGuard))
        << app.transcript();
    ASSERT_TRUE(keys(Key::controlQ));
    EXPECT_EQ(app.waitForExit(kGuard), 0);
    EXPECT_NE(toggleCommand(), 0) << "nothing runs any more";

    // Nothing on standard error but the audio engine's one line about its missing server.
    std::istringstream lines(readFile(errors));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Padloom: audio") != std::string::npos) continue;
        ADD_FAILURE() << "unexpected output: " << line;
    }
    EXPECT_EQ(xserver_->connectionsFrom(app.pid()), 0) << "no X connection on Wayland";
}

TEST_F(WaylandSessionTest, ThePortalShortcutIsNamedAndTogglesPadMode) {
    ChildProcess portal({PADLOOM_TEST_PORTAL}, {"DBUS_SESSION_BUS_ADDRESS=" + bus_->address()});
    ASSERT_TRUE(portal.waitForLine("ready", kGuard));
    AppProcess app(xserver_->display(), environment());
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kGuard)) << app.transcript();
    ASSERT_TRUE(app.waitForLine("hot key Ctrl+Alt+T", kGuard)) << app.transcript() << portal.transcript();
    EXPECT_TRUE(portal.waitForLine("bind ", 1).value_or("").find("toggle-trackpad|Take the trackpad|CTRL+ALT+t") != std::string::npos)
        << portal.transcript();

    const std::string press = "DBUS_SESSION_BUS_ADDRESS='" + bus_->address() +
                              "' dbus-send --session --type=method_call "
                              "--dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
                              "io.github.padloom.test.StandInPortal.Activate "
                              "string:toggle-trackpad string: >/dev/null 2>&1";
    ASSERT_EQ(std::system(press.c_str()), 0);
    EXPECT_TRUE(app.waitForLine("pad mode on", kGuard)) << app.transcript();
    ASSERT_EQ(std::system(press.c_str()), 0);
    EXPECT_TRUE(app.waitForLine("pad mode off", kGuard)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(kGuard), 0);
}

} // namespace
} // namespace padloom::test
