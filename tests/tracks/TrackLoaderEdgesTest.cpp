// Files at the edges of what the loader meets: audio that compresses far beyond the usual,
// files cut short or damaged, paths that are not files, and the memory budget.
#include "TrackFixtures.h"

#include "tracks/MemoryBudget.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>

namespace padloom {
namespace {

using test::TempDir;

constexpr int kRate = 44100;

// The first `fraction` of a file's bytes, written as `to`.
void keepFront(const std::filesystem::path& from, const std::filesystem::path& to, double fraction) {
    auto bytes = test::readBytes(from);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    test::writeBytes(to, bytes);
}

class TrackLoaderRoom : public ::testing::Test {
protected:
    void TearDown() override { MemoryBudget::setTrackLimitBytes(0); }
    TempDir dir;
};

// Silence in FLAC takes a byte for each 150 to 280 frames: past what a lossy codec makes of a
// byte, yet a valid file that must play whole.
TEST_F(TrackLoaderRoom, SilenceThatCompressesFarBeyondTheUsualLoadsWhole) {
    struct Case {
        const char* name;
        double seconds;
    };
    for (const Case c : {Case{"minute.flac", 61}, Case{"five.flac", 300}}) {
        SCOPED_TRACE(c.name);
        test::ffmpeg("-f lavfi -i anullsrc=r=44100:cl=stereo -t " + std::to_string(c.seconds) + " -c:a flac " +
                     test::quoted(dir / c.name));
        const double framesPerByte = c.seconds * kRate / static_cast<double>(std::filesystem::file_size(dir / c.name));
        ASSERT_GT(framesPerByte, 150.0) << "the file is not as compressed as the case needs";
        const LoadedTrack track = TrackLoader::load(dir / c.name);
        EXPECT_EQ(track.buffer->frames(), std::llround(c.seconds * kRate));
        EXPECT_EQ(track.notice, "");
    }
}

// The header says how long the file is: a file longer than the budget is refused from it,
// with its whole length in the message, before its samples take any memory.
TEST_F(TrackLoaderRoom, ALongSilentFileIsRefusedFromItsHeaderWithItsWholeLength) {
    test::ffmpeg("-f lavfi -i anullsrc=r=44100:cl=stereo -t 600 -c:a flac " + test::quoted(dir / "ten.flac"));
    MemoryBudget::setTrackLimitBytes(100'000'000); // under ten minutes of stereo float
    try {
        TrackLoader::load(dir / "ten.flac");
        FAIL() << "loaded past the budget";
    } catch (const TrackTooLargeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The file is too long to load: its 10:00 of audio would take 212 MB of memory, more "
                  "than the 100 MB a track may use (half of this computer's memory).");
    }
}

// Without a length in its header (a FLAC written to a pipe), the buffer starts at what the
// bytes usually make and grows as the file turns out longer.
TEST_F(TrackLoaderRoom, AStreamWithoutALengthGrowsItsBufferAsItDecodes) {
    const auto file = dir / "piped.flac";
    ASSERT_EQ(test::runShell("ffmpeg -nostdin -v error -f lavfi -i anullsrc=r=44100:cl=stereo -t 600 -c:a flac "
                             "-f flac - > " + test::quoted(file)),
              0);
    ASSERT_FALSE(test::announcedDuration(file) > 0) << "the file states its length";
    const auto buffer = TrackLoader::decode(file);
    EXPECT_EQ(buffer->frames(), 600 * kRate);
    EXPECT_GE(buffer->capacity(), buffer->frames());
}

class TrackLoaderEarlyEnd : public ::testing::Test {
protected:
    TempDir dir;
};

// A file cut or damaged part-way plays what decoded and says where it ended; a whole file
// says nothing.
TEST_F(TrackLoaderEarlyEnd, AFileThatEndsEarlyPlaysWhatDecodedAndSaysWhereItEnded) {
    test::ffmpeg("-f lavfi -i sine=f=440:sample_rate=44100:d=120 -b:a 128k " + test::quoted(dir / "whole.mp3"));
    test::ffmpeg("-f lavfi -i sine=f=440:sample_rate=44100:d=120 -c:a flac " + test::quoted(dir / "whole.flac"));
    // Silence, cut in half: the part that is left decodes to far more frames than a lossy
    // codec would make of its bytes.
    test::ffmpeg("-f lavfi -t 240 -i anullsrc=r=44100:cl=stereo -c:a flac " + test::quoted(dir / "quiet.flac"));
    keepFront(dir / "whole.mp3", dir / "cut.mp3", 0.1);
    keepFront(dir / "whole.flac", dir / "cut.flac", 0.05);
    keepFront(dir / "quiet.flac", dir / "quiet-cut.flac", 0.5);
    {
        // Noise after the first 64 KB, the length of the whole.
        auto bytes = test::readBytes(dir / "whole.mp3");
        std::uint32_t x = 12345;
        for (std::size_t i = 65536; i < bytes.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            bytes[i] = static_cast<std::uint8_t>(x >> 24);
        }
        test::writeBytes(dir / "noise-tail.mp3", bytes);
    }
    for (const char* name : {"cut.mp3", "cut.flac", "quiet-cut.flac", "noise-tail.mp3"}) {
        SCOPED_TRACE(name);
        const LoadedTrack track = TrackLoader::load(dir / name);
        const std::int64_t frames = track.buffer->frames();
        EXPECT_GT(frames, kRate / 2);
        EXPECT_LT(frames, 150 * kRate);
        EXPECT_EQ(frames, test::referenceFrameCount(dir / name));
        const auto seconds = static_cast<int>(frames / kRate);
        char where[16];
        std::snprintf(where, sizeof where, "%d:%02d", seconds / 60, seconds % 60);
        EXPECT_EQ(track.notice, std::string("The file ended early: damaged after ") + where + ".");
    }
    for (const char* name : {"whole.mp3", "whole.flac", "quiet.flac"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TrackLoader::load(dir / name).notice, "");
    }
}

// Opening a pipe for reading waits for a writer, which may never come; a device may act
// when opened. Neither is read: the load says so at once.
TEST(TrackLoaderSpecialFiles, PipesAndDevicesAreRefusedWithoutBeingOpened) {
    TempDir dir;
    const auto fifo = dir / "stream.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        auto load = std::async(std::launch::async, [path] {
            try {
                TrackLoader::load(path);
                return std::string("loaded");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
        // A guard against a hang only: a load stuck opening the pipe is freed by a writer.
        if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the load waited on the pipe";
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(load.get(), NotAFileError().what());
    }
}

} // namespace
} // namespace padloom
