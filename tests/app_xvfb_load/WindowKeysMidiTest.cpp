// The new keys of the number row and the punctuation, pressed on a real X keyboard at the real
// window in controller mode, arrive as MIDI at another program on the private JACK server.
#include "app_xvfb/AppProcess.h"
#include "core/AppModel.h"
#include "core/ControllerMap.h"
#include "support/JackMidiListener.h"
#include "support/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace padloom::test {
namespace {

using Message = JackMidiListener::Message;

Message control(ControlID id, double value) {
    return {static_cast<std::uint8_t>(0xB0 | ControllerMap::channel(id)),
            *ControllerMap::controlNumber(id), static_cast<std::uint8_t>(std::lround(value * 127))};
}

TEST(WindowKeysMidiTest, MixerAndTempoKeysGoOutAsTheirControls) {
    PrivateDesktop desktop("1920x1200x24");
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    XvfbServer& server = desktop.server();
    const std::string xdotool = "DISPLAY=" + server.display() + " xdotool ";

    AppProcess app(server.display(), desktop.jackEnvironment());
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string window =
        shellOutput(xdotool + "search --sync --onlyvisible --name '^Padloom$' 2>/dev/null");
    shellOutput(xdotool + "windowfocus --sync " + window.substr(0, window.find('\n')));
    shellOutput(xdotool + "key c");
    ASSERT_TRUE(app.waitForLine("overlay on", 10)) << app.transcript();
    const std::string panel =
        shellOutput(xdotool + "search --sync --onlyvisible --name '^Padloom Overlay$' 2>/dev/null");
    shellOutput(xdotool + "windowfocus --sync " + panel.substr(0, panel.find('\n')));

    // Connected after the switch, which sends every control once.
    JackMidiListener listener;
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(listener.connectFrom("Padloom:Padloom"));
    shellOutput(xdotool + "key semicolon shift+comma period shift+backslash grave 8");
    const std::vector<Message> expected{
        control(ControlID::eqHigh(0), 0),
        control(ControlID::eqMid(0), 0),
        control(ControlID::eqLow(1), 0),
        control(ControlID::crossfader(), 1),
        control(ControlID::crossfader(), 0.95), // one step back from the end
        // The first fine step lands just past the centre detent.
        control(ControlID::tempo(1), 0.5 + AppModel::kDetentWidth),
    };
    EXPECT_EQ(listener.waitFor(expected.size()), expected);
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
