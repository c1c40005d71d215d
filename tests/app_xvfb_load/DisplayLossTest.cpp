// The X server going away under a playing window: the program ends, and leaves the private
// (synchronous) JACK server as a signal would have it leave, its clients closed in order. A
// client that just vanishes makes the server log failed notifications to it and stall.
#include "app_xvfb/AppProcess.h"
#include "support/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <fstream>

namespace padloom::test {
namespace {

// What the JACK server logged from byte `from` on.
std::string serverLogFrom(std::uintmax_t from) {
    const char* state = std::getenv("PADLOOM_JACK_STATE");
    const char* name = std::getenv("PADLOOM_JACK_NAME");
    if (!state || !name) return {};
    std::ifstream in(std::string(state) + "/jackd-" + name + ".log", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t serverLogSize() {
    return serverLogFrom(0).size();
}

// Our clients' ports as the server lists them.
std::string padloomPorts() {
    return shellOutput("jack_lsp 2>/dev/null | grep '^Padloom' || true");
}

TEST(DisplayLossTest, LosingTheDisplayClosesTheAudioAndMidiClientsInOrder) {
    ASSERT_NE(std::getenv("PADLOOM_JACK_STATE"), nullptr) << "run through CTest";
    PrivateDesktop desktop("1600x1000x24");
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    XvfbServer& server = desktop.server();

    AppProcess app(server.display(), desktop.jackEnvironment(), {}, desktop.home() + "/stderr");
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    ASSERT_TRUE(app.waitForLine("deck 2 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string window = shellOutput("DISPLAY=" + server.display() +
                                           " xdotool search --sync --onlyvisible --name '^Padloom$' "
                                           "2>/dev/null | head -n1");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(server.xdotool("windowactivate --sync " + window));
    ASSERT_TRUE(server.xdotool("windowfocus --sync " + window));
    ASSERT_TRUE(server.xdotool("key s l"));
    ASSERT_TRUE(app.waitForLine("deck 1 playing", 10)) << app.transcript();
    ASSERT_TRUE(app.waitForLine("deck 2 playing", 10)) << app.transcript();
    const std::string ports = padloomPorts();
    ASSERT_NE(ports.find("Padloom Audio:"), std::string::npos) << ports;
    ASSERT_NE(ports.find("Padloom:Padloom"), std::string::npos) << ports;

    const std::uintmax_t before = serverLogSize();
    server.stop();
    EXPECT_EQ(app.waitForExit(60), 1) << "Qt ends a program whose display broke with status 1";
    // The server has dealt with our clients, whichever way they went, once their ports are gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!padloomPorts().empty() && std::chrono::steady_clock::now() < deadline) {
        ::usleep(50000);
    }
    EXPECT_EQ(padloomPorts(), "");
    const std::string logged = serverLogFrom(before);
    for (const char* sign : {"Padloom", "Broken pipe", "Connection reset", "ClientKill"})
        EXPECT_EQ(logged.find(sign), std::string::npos) << "the JACK server logged:\n" << logged;
}

} // namespace
} // namespace padloom::test
