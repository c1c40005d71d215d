// What the engine says while nothing plays, on the real servers: the servers it tried while
// the user's server restarts, never a server the user did not choose, and nothing once sound
// is back.
#include "SoundServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace padloom {
namespace test {
// Googletest finds this overload by argument lookup and uses it to print a SoundServer parameter
// in test names and failure messages.
void PrintTo(const SoundServer& s, std::ostream* os); // shows the server by name
} // namespace test
namespace {

using namespace std::chrono_literals;
using test::pollUntil;

class AudioProblemTest : public testing::TestWithParam<test::SoundServer> {
  protected:
    void SetUp() override { test::enter(GetParam()); }
};

TEST_P(AudioProblemTest, ARestartingServerIsReportedAsWhatWasTriedAndClearedOnItsReturn) {
    const test::SoundServer& server = GetParam();
    // The guard's destructor restarts the server however the test ends, including an early return
    // from a failed ASSERT, so later cases find it running.
    struct Restore {
        const test::SoundServer& s;
        ~Restore() { test::startServer(s); }
    } restore{server};

    AudioEngine::Options options;
    options.api = AudioEngine::Api::automatic;
    // Capture starts before the engine is built so that everything the engine writes is in err.
    testing::internal::CaptureStderr();
    AudioEngine engine(options);
    ASSERT_TRUE(engine.running());
    EXPECT_EQ(engine.problem(), "") << "nothing to say while it plays";

    test::killServer(server);
    ASSERT_TRUE(pollUntil(engine, 30s, [&] { return !engine.problem().empty(); }));
    EXPECT_FALSE(engine.running());
    // In automatic mode the problem lists every API that was tried rather than one server's own
    // error.
    EXPECT_EQ(engine.problem(), "tried JACK, PipeWire, PulseAudio and ALSA");

    ASSERT_TRUE(test::startServer(server));
    ASSERT_TRUE(pollUntil(engine, 60s, [&] { return engine.running(); }));
    EXPECT_EQ(engine.problem(), "") << "the footer clears once sound is back";
    engine.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(AudioEngine::kFailurePrefix) +
                       "tried JACK, PipeWire, PulseAudio and ALSA"),
              std::string::npos)
        << err;
    // A JACK-specific complaint here would mean the automatic choice was reported as if JACK had
    // been chosen.
    EXPECT_EQ(err.find("no JACK server"), std::string::npos)
        << "JACK was never the choice: " << err;
}

TEST_P(AudioProblemTest, AForcedServerThatIsGoneIsNamedByItsOwnError) {
    const test::SoundServer& server = GetParam();
    struct Restore {
        const test::SoundServer& s;
        ~Restore() { test::startServer(s); }
    } restore{server};
    test::killServer(server);
    AudioEngine::Options options;
    // Forcing the stopped server's own API makes the problem that server's error instead of the
    // list of APIs tried.
    options.api = server.api;
    testing::internal::CaptureStderr();
    AudioEngine engine(options);
    EXPECT_FALSE(engine.running());
    EXPECT_FALSE(engine.problem().empty());
    EXPECT_EQ(engine.problem().find("tried"), std::string::npos) << engine.problem();
    // Ends the capture; the text is not checked in this case.
    testing::internal::GetCapturedStderr();
}

// Each case runs on PipeWire and on PulseAudio; the lambda names every instance after its server.
INSTANTIATE_TEST_SUITE_P(Servers, AudioProblemTest,
                         testing::Values(test::SoundServer{"pipewire", AudioEngine::Api::pipewire},
                                         test::SoundServer{"pulse", AudioEngine::Api::pulse}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom
