// The program itself on the private JACK server, started with --headphones naming a second
// pair of ports (a recording client standing in for a second device): the trace names where
// the headphones play, the window's footer says why when that client goes, and the
// headphones come back by themselves when it returns.
#include "support/ChildProcess.h"
#include "support/JackRecorder.h"
#include "support/PrivateLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace padloom {
namespace {

// What `jack_lsp -c` lists: every port and, indented below it, its connections.
std::string jackConnections() {
    std::string out;
    if (FILE* p = ::popen("jack_lsp -c 2>/dev/null", "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

constexpr double kStartSeconds = 90; // a loaded machine starts the window slowly
constexpr double kChangeSeconds = 10;

TEST(HeadphonesProgramTest, CommandLineTargetTraceAndFooterFollowTheOutput) {
    ASSERT_NE(std::getenv("PADLOOM_JACK_NAME"), nullptr) << "run through CTest";
    const std::string home = std::filesystem::temp_directory_path() / ("padloom-hp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    auto phones = std::make_unique<test::JackRecorder>("padloom-phones", 48000 * 30);
    ASSERT_TRUE(phones->ok());
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "PADLOOM_PRINT_STATE=1", "PADLOOM_AUDIO_API=jack",
                                 "PADLOOM_MIDI_API=jack", "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_STATE_HOME=" + home + "/state", "XDG_RUNTIME_DIR=" + home, "HOME=" + home};
    for (std::string& setting : test::privateLibraryEnvironment(home)) env.push_back(std::move(setting));
    test::ChildProcess app({PADLOOM_BINARY, "--headphones", "padloom-phones:in_l"}, env, home + "/stderr");
    ASSERT_TRUE(app.waitForLine("headphones padloom-phones:in_l", kStartSeconds))
        << app.transcript();
    // The cue ports feed the stand-in's two inputs.
    const std::string links = jackConnections();
    EXPECT_NE(links.find("Padloom Audio:cue_l\n   padloom-phones:in_l"), std::string::npos) << links;
    EXPECT_NE(links.find("Padloom Audio:cue_r\n   padloom-phones:in_r"), std::string::npos) << links;

    phones.reset();
    ASSERT_TRUE(app.waitForLine("headphones none", kChangeSeconds)) << app.transcript();
    const auto footer = app.waitForLine("footer: Headphones: ", kChangeSeconds);
    ASSERT_TRUE(footer) << app.transcript();
    EXPECT_NE(footer->find("padloom-phones:in_l"), std::string::npos) << *footer;

    phones = std::make_unique<test::JackRecorder>("padloom-phones", 48000 * 30);
    ASSERT_TRUE(phones->ok());
    EXPECT_TRUE(app.waitForLine("headphones padloom-phones:in_l", kChangeSeconds)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("footer clear", kChangeSeconds)) << app.transcript();
    app.stop();
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace padloom
