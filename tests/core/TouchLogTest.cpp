// The touch log file: framing of a recording, when it is written, the size limit, failures
// that lose it quietly, and where the file lives.
#include "core/TouchLog.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace padloom {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private folder standing in for the user's log folder, removed afterwards.
class TouchLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home = fs::temp_directory_path() /
               ("padloom-touchlog-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(home);
        fs::create_directories(home / "Padloom");
        log.file = home / "Padloom" / "touches.log";
    }
    void TearDown() override { fs::remove_all(home); }

    // A recording with a header and `events` event lines.
    void record(const Lines& header, const Lines& events) {
        log.begin(1000, header);
        for (const auto& e : events)
            log.lines.push_back(e);
    }

    fs::path home;
    TouchLog log;
};

TEST_F(TouchLogTest, BeginFramesARecording) {
    log.lines = {"left over"};
    log.begin(12.5, {"surface 920x575", "unit 575"});
    EXPECT_EQ(log.start, 12.5);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(log.lines[0],
                                 std::regex(R"(# session \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000)")))
        << log.lines[0];
    EXPECT_EQ(log.lines[1], "# surface 920x575");
    EXPECT_EQ(log.lines[2], "# unit 575");
}

TEST_F(TouchLogTest, ARecordingOfOnlyItsFramingIsNotWritten) {
    record({"a", "b"}, {});
    log.flush();
    EXPECT_FALSE(fs::exists(log.file));
    EXPECT_EQ(log.lines.size(), 3u); // kept until the next begin discards them

    log.lines.push_back("   0.100 down");
    log.flush();
    ASSERT_TRUE(fs::exists(log.file));
    EXPECT_TRUE(log.lines.empty());
    const std::string text = readAll(log.file);
    EXPECT_NE(text.find("# a\n# b\n   0.100 down\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(TouchLogTest, RecordingsAppearInTheOrderTheyWereFlushed) {
    record({"first"}, {"   0.000 one", "   0.010 two"});
    log.flush();
    record({"second"}, {"   0.000 three", "   0.020 four"});
    log.flush();
    const std::string text = readAll(log.file);
    const std::regex session(R"(# session [^\n]*\n)");
    const std::string stripped = std::regex_replace(text, session, "# session\n");
    EXPECT_EQ(stripped, "# session\n# first\n   0.000 one\n   0.010 two\n"
                        "# session\n# second\n   0.000 three\n   0.020 four\n");
}

TEST_F(TouchLogTest, AFileOverTheLimitStartsAfreshAtTheLimitItIsAppendedTo) {
    struct Case {
        std::uintmax_t size;
        bool kept;
    };
    for (const Case c : {Case{8'000'000, true}, Case{8'000'001, false}}) {
        SCOPED_TRACE(c.size);
        { std::ofstream(log.file, std::ios::binary | std::ios::trunc); }
        fs::resize_file(log.file, c.size);
        record({"h"}, {"   0.000 x", "   0.001 y"});
        const Lines recording = log.lines;
        log.flush();
        std::string expected;
        for (const auto& l : recording)
            expected += l + "\n";
        const auto size = fs::file_size(log.file);
        if (c.kept) {
            EXPECT_EQ(size, c.size + expected.size());
            std::ifstream in(log.file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(c.size));
            std::string tail(expected.size(), '\0');
            in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
            EXPECT_EQ(tail, expected);
        } else {
            EXPECT_EQ(readAll(log.file), expected);
        }
    }
}

TEST_F(TouchLogTest, AnUnwritablePlaceLosesTheRecordingAndSaysSoInOneLine) {
    // A regular file where the folder should be: nothing can be created beneath it, even
    // with every permission.
    const fs::path blocker = home / "file";
    { std::ofstream(blocker) << "not a folder"; }
    struct Case {
        const char* what;
        fs::path target;
    };
    const Case cases[] = {
        {"folder is a file", blocker / "touches.log"},
        {"folder is missing", home / "missing" / "touches.log"},
        {"file is a folder", home / "Padloom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.file = c.target;
        record({"h"}, {"   0.000 x", "   0.001 y"});
        ::testing::internal::CaptureStderr();
        log.flush(); // does not throw
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.lines.empty());
        EXPECT_FALSE(fs::is_regular_file(c.target));
        EXPECT_TRUE(said.starts_with("padloom: the touch log could not be written (")) << said;
        EXPECT_TRUE(said.ends_with("): " + c.target.string() + "\n")) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_EQ(readAll(blocker), "not a folder");
}

// On a real disk that fills up: a recording that does not fit is not in the file at all, the
// recordings before it are whole, and the next one that fits follows them on its own line.
TEST(TouchLogFullDiskTest, ARecordingThatDoesNotFitLeavesNoTornRecord) {
    constexpr std::size_t kPage = 4096;
    std::string why;
    const auto disk = test::SmallDisk::mount(16 * kPage, why);
    if (!disk) GTEST_SKIP() << why;
    TouchLog log;
    log.file = disk->root() / "touches.log";
    const auto recordOf = [&log](const std::string& name, std::size_t events) {
        log.begin(0, {name});
        for (std::size_t k = 0; k < events; ++k)
            log.lines.push_back("   0.000 " + name + " event " + std::to_string(k));
        std::string text;
        for (const auto& l : log.lines)
            text += l + "\n";
        return text;
    };
    const std::string first = recordOf("first", 10);
    log.flush();
    disk->fillLeaving(2 * kPage);
    recordOf("too big", 2000); // about 50 kB
    ::testing::internal::CaptureStderr();
    log.flush();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "padloom: the touch log could not be written (No space left on device): " +
                        log.file.string() + "\n");
    EXPECT_EQ(readAll(log.file), first);

    const std::string third = recordOf("third", 10);
    ::testing::internal::CaptureStderr();
    log.flush();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readAll(log.file), first + third);
}

TEST(TouchLogPathTest, StateHomeDecidesWhereTheLogLives) {
    struct Case {
        const char* stateHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/state", "/home/dj", "/var/state/Padloom/touches.log"},
        {nullptr, "/home/dj", "/home/dj/.local/state/Padloom/touches.log"},
        {"", "/home/dj", "/home/dj/.local/state/Padloom/touches.log"},
        // A relative state home is invalid and ignored.
        {"state", "/home/dj", "/home/dj/.local/state/Padloom/touches.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TouchLog::pathFor(c.stateHome, c.home), fs::path(c.expected));
    }
}

TEST(TouchLogPathTest, TheLogFolderIsCreatedOnFirstUse) {
    // url() is computed once per process, so this runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path state =
        fs::temp_directory_path() / ("padloom-touchlog-state-" + std::to_string(::getpid()));
    fs::remove_all(state);
    EXPECT_EXIT(
        {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            const fs::path& url = TouchLog::url();
            const bool ok =
                url == state / "Padloom" / "touches.log" && fs::is_directory(state / "Padloom");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(state);
}

} // namespace
} // namespace padloom
