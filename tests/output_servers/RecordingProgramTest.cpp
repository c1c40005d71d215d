// The whole program, on a private X server, playing through a real sound server: key B
// records the master; killed outright (SIGKILL) while recording, it leaves a file that plays
// up to within the last second. (Not on the shared JACK server: a client killed while
// connected holds up a synchronous JACK server for the tests after it.)
#include "SoundServer.h"

#include "app_xvfb/AppProcess.h"
#include "input_xvfb/XvfbServer.h"
#include "support/RecordingReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace padloom {
namespace {

using test::SoundServer;

constexpr std::uintmax_t kKillAtBytes = 800'000;

} // namespace
namespace test {
void PrintTo(const SoundServer& s, std::ostream* os);
} // namespace test
namespace {

class RecordingProgramTest : public testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override { test::enter(GetParam()); }
};

TEST_P(RecordingProgramTest, AKilledRecordingPlaysToWithinTheLastSecond) {
    const SoundServer& server = GetParam();
    test::XvfbServer x("1920x1200x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const auto home = std::filesystem::temp_directory_path() /
                      ("padloom-program-recording-" + std::to_string(::getpid()) + "-" + server.name);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "config");
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Mixes\"\n";
    std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "XDG_STATE_HOME=" + (home / "state").string(), "PADLOOM_AUDIO_API=" + server.name,
                                 "PADLOOM_MIDI_API=jack"};
    for (std::string& setting : test::privateLibraryEnvironment(home.string())) env.push_back(std::move(setting));
    test::AppProcess app(x.display(), env);
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", test::kStartGuardSeconds)) << app.transcript();
    ASSERT_TRUE(app.waitForLine("deck 2 loaded", test::kStartGuardSeconds)) << app.transcript();
    const std::string xdotool = "DISPLAY=" + x.display() + " xdotool ";
    const std::string windows = test::shellOutput(xdotool + "search --sync --name '^Padloom$' 2>/dev/null");
    test::shellOutput(xdotool + "windowfocus --sync " + windows.substr(0, windows.find('\n')) + " 2>/dev/null");
    test::shellOutput(xdotool + "key s l b");
    ASSERT_TRUE(app.waitForLine("deck 1 playing", 10)) << app.transcript();
    const std::string started = app.waitForPrefix("recording to ", 10);
    ASSERT_FALSE(started.empty()) << app.transcript();
    const auto since = std::chrono::steady_clock::now();
    const std::filesystem::path file = started.substr(std::string("recording to ").size());
    EXPECT_EQ(file.parent_path(), home / "Mixes" / "Padloom");

    // Kill it once the file holds a few seconds (both demo decks come to about 200 kB a
    // second in 24-bit FLAC), however long that takes on a busy machine.
    const auto deadline = since + std::chrono::seconds(60);
    std::error_code ec;
    while (std::filesystem::file_size(file, ec) < kKillAtBytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(std::filesystem::file_size(file, ec), kKillAtBytes) << "the file did not grow";
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    ::kill(app.pid(), SIGKILL);
    EXPECT_EQ(app.waitForExit(10), -1) << "killed by a signal";

    const test::Decoded d = test::decodeRecording(file);
    ASSERT_TRUE(d.ok) << d.error;
    const double seconds = static_cast<double>(d.frames()) / d.rate;
    EXPECT_GE(seconds, elapsed - 1.0) << "recorded for " << elapsed << " s";
    EXPECT_LE(seconds, elapsed + 0.1);
    EXPECT_EQ(d.title, "Padloom mix");
    std::printf("Killed after %.2f s of recording on %s: the file plays %.2f s\n", elapsed, server.name.c_str(), seconds);
    std::filesystem::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordingProgramTest,
                         testing::Values(SoundServer{"pipewire", AudioEngine::Api::pipewire},
                                         SoundServer{"pulse", AudioEngine::Api::pulse}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom
