// A recording whose disk fills, whose folder goes away, whose folder cannot be written, or
// whose program is killed: the part written stays a valid, playable file, the reason is
// said, and rendering (playback) goes on.
#include "RecordHarness.h"

#include "support/RecordingReader.h"
#include "support/SmallDisk.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace padloom {
namespace {

using namespace test;

// Starts a recording of deck 0 playing noise (noise compresses badly, so it fills a disk fast).
struct NoiseRecording {
    TrackBufferPtr track = noise(120, 7);
    RecordHarness h;
    Recorder recorder{h.tap, {}};
    NoiseRecording() {
        DeckDriver(h.mixer.deck(0)).load(track.get());
        DeckDriver(h.mixer.deck(0)).play(true);
    }
};

// Checks that `path` decodes whole and holds `frames` frames of the render, sample for sample.
void expectValidPrefix(const std::filesystem::path& path, const RecordHarness& h, int bits, std::size_t atLeast) {
    const Decoded d = decodeRecording(path);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GE(d.frames(), atLeast);
    ASSERT_LE(d.frames(), h.left.size());
    std::size_t off = 0;
    for (std::size_t i = 0; i < d.frames(); ++i)
        if (std::llabs(d.samples[2 * i] - expectedSample(h.left[i], bits)) > 1) ++off;
    EXPECT_EQ(off, 0u);
    // FFmpeg plays it too, to the same length.
    const auto decoded = TrackLoader::decode(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(static_cast<std::size_t>(decoded->frames()), d.frames());
}

class RecordingFullDisk : public testing::TestWithParam<RecordingFormat> {};

TEST_P(RecordingFullDisk, StopsWithAFinishedFile) {
    constexpr std::size_t kDiskBytes = 8 << 20;
    std::string why;
    const auto disk = SmallDisk::mount(kDiskBytes, why);
    if (!disk) GTEST_SKIP() << why;
    const std::filesystem::path& mountPoint = disk->root();

    NoiseRecording r;
    std::string error;
    ASSERT_TRUE(r.recorder.start({mountPoint / "Padloom", GetParam(), kRecordRate, startTime()}, error)) << error;
    // Render in real-time-sized blocks until the recorder gives up; 8 MB hold well under 60 s.
    for (int block = 0; block < 60 * 48000 / 256 && r.recorder.recording(); ++block) {
        r.h.render(256);
        if (block % 64 == 0) waitFor(r.recorder, [&](const Recorder::Status& s) {
            return !s.recording || s.seconds * kRecordRate + 48000 >= static_cast<double>(r.h.left.size());
        });
    }
    r.recorder.waitFinished();
    const Recorder::Status s = r.recorder.status();
    EXPECT_NE(s.stopReason.find("the disk is full"), std::string::npos) << s.stopReason;
    ASSERT_FALSE(s.path.empty());
    EXPECT_GT(s.seconds, 1.0);
    expectValidPrefix(s.path, r.h, GetParam().bits, static_cast<std::size_t>(s.seconds * kRecordRate));
    const Decoded d = decodeRecording(s.path);
    EXPECT_EQ(d.headerFrames, static_cast<std::int64_t>(d.frames())) << "the header was finished";
    // Playback goes on: the mixer still renders the deck.
    const std::size_t before = r.h.left.size();
    r.h.render(4800);
    float loudest = 0;
    for (std::size_t i = before; i < r.h.left.size(); ++i) loudest = std::max(loudest, std::abs(r.h.left[i]));
    EXPECT_GT(loudest, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingFullDisk,
                         testing::Values(RecordingFormat{RecordingFormat::Container::flac, 24},
                                         RecordingFormat{RecordingFormat::Container::wav, 16}),
                         [](const auto& info) {
                             return std::string(info.param.extension()) + std::to_string(info.param.bits);
                         });

TEST(RecordingFolderRemoved, StopsAndSavesWhatWasRecordedAgain) {
    const auto base = freshFolder("removed");
    const auto folder = base / "Padloom";
    NoiseRecording r;
    std::string error;
    ASSERT_TRUE(r.recorder.start({folder, {}, kRecordRate, startTime()}, error)) << error;
    r.h.render(48000 * 2);
    ASSERT_TRUE(waitFor(r.recorder, [](const Recorder::Status& s) { return s.seconds >= 1.9; }));
    std::filesystem::remove_all(folder);
    // The writer notices within its check interval; rendering goes on meanwhile.
    for (int block = 0; block < 48000 * 20 / 256 && r.recorder.recording(); ++block) {
        r.h.render(256);
        if (block % 16 == 0) waitFor(r.recorder, [&](const Recorder::Status& s) {
            return !s.recording || s.seconds * kRecordRate + 4800 >= static_cast<double>(r.h.left.size());
        });
    }
    r.recorder.waitFinished();
    const Recorder::Status s = r.recorder.status();
    EXPECT_NE(s.stopReason.find("its folder " + folder.string() + " was removed"), std::string::npos) << s.stopReason;
    EXPECT_NE(s.stopReason.find("saved again"), std::string::npos) << s.stopReason;
    ASSERT_TRUE(std::filesystem::exists(s.path)) << s.path;
    EXPECT_EQ(s.path.parent_path(), folder);
    EXPECT_TRUE(std::filesystem::exists(Recorder::cuePath(s.path)));
    expectValidPrefix(s.path, r.h, 24, 2 * 48000);
}

TEST(RecordingFolderNotWritable, SaysWhereAndWhyAndRecordsNothing) {
    const auto base = freshFolder("unwritable");
    std::ofstream(base / "a file") << "not a folder";
    struct Case {
        std::filesystem::path folder;
        std::string why;
    };
    std::vector<Case> cases{{base / "a file" / "Padloom", "Not a directory"}};
    std::optional<SmallDisk> readOnlyDisk;
    if (::geteuid() == 0) {
        // Root writes through permission bits; a read-only disk stops it.
        std::string why;
        readOnlyDisk = SmallDisk::mount(1 << 20, why, SmallDisk::Access::readOnly);
        if (readOnlyDisk) cases.push_back({readOnlyDisk->root() / "Padloom", "Read-only file system"});
    } else {
        const std::filesystem::path readOnly = base / "read-only";
        std::filesystem::create_directories(readOnly);
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({readOnly / "Padloom", "Permission denied"});
    }
    for (const Case& c : cases) {
        RecordHarness h;
        Recorder recorder(h.tap, {});
        std::string error;
        EXPECT_FALSE(recorder.start({c.folder, {}, kRecordRate, startTime()}, error));
        EXPECT_NE(error.find(c.folder.parent_path().string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_FALSE(recorder.recording());
        EXPECT_FALSE(h.tap.armed());
    }
}

// A killed program leaves a file that plays up to within the last second.
class RecordingKilled : public testing::TestWithParam<RecordingFormat> {};

TEST_P(RecordingKilled, LeavesAFileThatPlaysToTheLastSecond) {
    const auto folder = freshFolder("killed-" + std::string(GetParam().extension()));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child records and renders, a second at a time, reporting each second written.
        ::close(report[0]);
        NoiseRecording r;
        std::string error;
        if (!r.recorder.start({folder, GetParam(), kRecordRate, startTime()}, error)) ::_exit(2);
        for (int second = 1;; ++second) {
            for (int b = 0; b < 48000 / 256; ++b) r.h.render(256);
            waitFor(r.recorder, [&](const Recorder::Status& s) { return s.seconds >= second - 0.2; });
            const double written = r.recorder.status().seconds;
            if (::write(report[1], &written, sizeof written) != sizeof written) ::_exit(3);
        }
    }
    ::close(report[1]);
    double written = 0;
    while (written < 5.0) ASSERT_EQ(::read(report[0], &written, sizeof written), static_cast<ssize_t>(sizeof written));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == std::string(".") + GetParam().extension()) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const auto decoded = TrackLoader::decode(files[0]);
    ASSERT_TRUE(decoded);
    EXPECT_GE(static_cast<double>(decoded->frames()) / kRecordRate, written - 1.0)
        << "the writer had written " << written << " s";
    const Decoded d = decodeRecording(files[0]);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GE(static_cast<double>(d.frames()) / kRecordRate, written - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingKilled,
                         testing::Values(RecordingFormat{RecordingFormat::Container::flac, 16},
                                         RecordingFormat{RecordingFormat::Container::wav, 24}),
                         [](const auto& info) {
                             return std::string(info.param.extension()) + std::to_string(info.param.bits);
                         });

} // namespace
} // namespace padloom
