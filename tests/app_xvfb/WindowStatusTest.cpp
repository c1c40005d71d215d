// What the window says when something is missing or refused, seen on the real program in a
// window under a real window manager: no audio output, no MIDI port, a load onto a playing
// deck.
#include "app_xvfb/AppProcess.h"
#include "app_xvfb/DesktopSuite.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace padloom::test {
namespace {

class WindowStatusTest : public DesktopSuite {
  protected:
    std::string path(const char* name) const { return home.filePath(name).toStdString(); }
    static std::string contents(const std::string& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(WindowStatusTest, WithoutAnyAudioServerTheFooterSaysWhatWasTried) {
    // The automatic choice with no server in reach: every socket path leads to an empty
    // folder, and this machine has no sound card for ALSA.
    const std::string h = home.path().toStdString();
    std::vector<std::string> env = silentEnvironment(h);
    env.erase(env.begin()); // no PADLOOM_AUDIO_API: the automatic choice
    env.push_back("PADLOOM_AUDIO_API=");
    env.push_back("PIPEWIRE_RUNTIME_DIR=" + h);
    env.push_back("PULSE_RUNTIME_PATH=" + h + "/pulse");
    env.push_back("PULSE_SERVER=unix:" + h + "/absent");
    const std::string errors = path("stderr");
    AppProcess app(display(), env, {}, errors);
    const std::string footer = app.waitForPrefix("footer: ", kStartGuardSeconds);
    EXPECT_EQ(footer, "footer: No audio output (tried JACK, PipeWire, PulseAudio and ALSA)")
        << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
    const std::string said = contents(errors);
    EXPECT_NE(said.find("audio engine failed to start: tried JACK, PipeWire, PulseAudio and ALSA"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("no JACK server"), std::string::npos)
        << "JACK was not the user's choice: " << said;
}

TEST_F(WindowStatusTest, AForcedServerThatIsAbsentIsNamed) {
    AppProcess app(display(), silentEnvironment(home.path().toStdString()));
    EXPECT_EQ(app.waitForPrefix("footer: ", kStartGuardSeconds),
              "footer: No audio output (no JACK server)")
        << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

TEST_F(WindowStatusTest, ControllerModeWithoutAMidiPortSaysSo) {
    AppProcess app(display(), silentEnvironment(home.path().toStdString()));
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    ASSERT_FALSE(app.waitForPrefix("footer: No audio output", 10).empty()) << app.transcript();
    focusMain();
    x("key c");
    ASSERT_TRUE(app.waitForLine("controller mode on", 10)) << app.transcript();
    EXPECT_EQ(app.waitForPrefix("footer: ", 10),
              "footer: No audio output (no JACK server)   ·   No MIDI port (no JACK server)")
        << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

TEST_F(WindowStatusTest, TheLoadKeyOnAPlayingDeckIsRefusedUnlessShiftIsHeld) {
    AppProcess app(display(), silentEnvironment(home.path().toStdString()));
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    ASSERT_FALSE(app.waitForPrefix("footer: No audio output", 10).empty()) << app.transcript();
    focusMain();
    x("key s");
    ASSERT_TRUE(app.waitForLine("deck 1 playing", 10)) << app.transcript();
    x("key r");
    EXPECT_NE(app.waitForPrefix("footer: ", 10)
                  .find("Deck 1 is playing: pause it first, or hold shift to load onto it"),
              std::string::npos)
        << app.transcript();
    EXPECT_EQ(x("search --onlyvisible --name '^Load a track on Deck 1$'"), "")
        << "no dialog over a playing deck";
    EXPECT_TRUE(app.waitForLatest("deck 1 ", "deck 1 playing", 1)) << "it plays on";

    x("key shift+r");
    EXPECT_FALSE(x("search --sync --onlyvisible --name '^Load a track on Deck 1$'").empty())
        << "shift opens the dialog all the same";
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
