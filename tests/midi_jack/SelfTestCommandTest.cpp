// The MIDI self-test command: it passes over JACK, wins over --snapshot, and fails without MIDI.
#include "support/PrivateLibrary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace padloom {
namespace {

// Captured standard output and the exit code. The code is -1 when popen fails or the child does
// not end with a normal exit.
struct Run {
    std::string out;
    int status;
};

// Runs the program with extra environment assignments; standard output only.
Run run(const std::string& env, const std::string& args) {
    // The shell runs the line, so `env` is a space-separated list of NAME=value words that apply
    // only to the binary. Standard error goes to /dev/null so that only the report on standard
    // output is compared.
    const std::string command =
        test::privateLibraryPrefix(test::processLibraryHome()) + env + " " + PADLOOM_BINARY + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    std::string out;
    std::array<char, 256> buffer{};
    // fgets reads at most 255 characters per call, so a longer line comes in several pieces and is
    // appended in order.
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    const int raw = pclose(pipe);
    // WEXITSTATUS means something only after a normal exit; a signal or stop gives -1 here.
    return {out, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

// Compared byte for byte with the whole output, final newline included, so any extra line fails
// the test.
const std::string kPassReport =
    "port \"Padloom\" visible to other apps: true\n"
    "IAC Driver is off (only needed for software that ignores virtual ports)\n"
    "received: 900B7F B11440 B13400 B0223D\n";

TEST(SelfTestCommandTest, PassesOverJackAndReportsWhatArrived) {
    const auto r = run("PADLOOM_MIDI_API=jack", "--midi-selftest");
    EXPECT_EQ(r.out, kPassReport);
    EXPECT_EQ(r.status, 0);
}

// Both orders are tried, so the self-test takes over whether it comes before or after --snapshot.
TEST(SelfTestCommandTest, WinsOverSnapshotWhereverItStands) {
    for (const char* args : {"--snapshot /tmp/padloom-never-written.png --midi-selftest",
                             "--midi-selftest --snapshot /tmp/padloom-never-written.png"}) {
        const auto r = run("PADLOOM_MIDI_API=jack", args);
        EXPECT_EQ(r.out, kPassReport) << args;
        EXPECT_EQ(r.status, 0) << args;
    }
}

TEST(SelfTestCommandTest, FailsWithoutAnyMidiSystem) {
    // With autostart forbidden and a server name that does not exist, JACK has nothing to connect
    // to. The program must print only the port error and exit with 1.
    const auto r = run(
        "PADLOOM_MIDI_API=jack JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=padloom-no-such-server",
        "--midi-selftest");
    EXPECT_EQ(r.out, "could not create the virtual MIDI port\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
} // namespace padloom
