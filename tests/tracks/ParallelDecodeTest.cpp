// Decoding in pieces at once gives exactly the samples of one straight decode.
#include "TrackFixtures.h"

#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace padloom {
namespace {

using test::TempDir;

struct SplitCase {
    const char* name;
    const char* file;
    const char* encoder; // ffmpeg output options
};

// Twenty seconds of a chord over pink noise: busy enough that an MP3 encoder leans on its bit
// reservoir, and long enough to cut into several pieces.
void makeSource(const std::filesystem::path& file, const char* encoder) {
    test::ffmpeg("-nostdin -v error -f lavfi -i sine=f=220:d=20 -f lavfi -i sine=f=331:d=20 "
                 "-f lavfi -i anoisesrc=d=20:c=pink:a=0.2 -filter_complex amix=inputs=3 -ar 44100 "
                 "-ac 2 " + std::string(encoder) + " " + test::quoted(file));
}

void expectSameSamples(const TrackBuffer& a, const TrackBuffer& b, const std::string& what) {
    ASSERT_EQ(a.frames(), b.frames()) << what;
    const auto bytes = static_cast<std::size_t>(a.frames()) * sizeof(float);
    EXPECT_EQ(std::memcmp(a.left, b.left, bytes), 0) << what;
    EXPECT_EQ(std::memcmp(a.right, b.right, bytes), 0) << what;
}

class SplitFormats : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFormats, PiecesDecodedAtOnceEqualOneStraightDecode) {
    const SplitCase& c = GetParam();
    TempDir dir;
    const auto file = dir / c.file;
    makeSource(file, c.encoder);
    TrackLoader::DecodeReport straightReport;
    const auto straight = TrackLoader::decode(file, 1, &straightReport);
    EXPECT_EQ(straightReport.segments, 1);
    ASSERT_GT(straight->frames(), 19 * 44100);
    for (const int pieces : {2, 3, 7}) {
        TrackLoader::DecodeReport report;
        const auto split = TrackLoader::decode(file, pieces, &report);
        EXPECT_EQ(report.segments, pieces) << c.name;
        EXPECT_EQ(report.retried, 0) << c.name << ": a piece disagreed with its prediction";
        EXPECT_FALSE(split->loading());
        expectSameSamples(*straight, *split, std::string(c.name) + " in " + std::to_string(pieces));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, SplitFormats,
    ::testing::Values(SplitCase{"mp3_320k", "a.mp3", "-c:a libmp3lame -b:a 320k"},
                      SplitCase{"mp3_64k_reservoir", "b.mp3", "-c:a libmp3lame -b:a 64k"},
                      SplitCase{"mp3_vbr", "c.mp3", "-c:a libmp3lame -q:a 6"},
                      SplitCase{"flac", "d.flac", "-c:a flac"},
                      SplitCase{"wav16", "e.wav", "-c:a pcm_s16le"},
                      SplitCase{"wav24", "f.wav", "-c:a pcm_s24le"}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged packet in the middle changes the sample count of its piece; that piece and what
// follows are decoded again, and the result is still the straight decode's.
TEST(SplitDecode, ADamagedPacketFallsBackToTheStraightSamples) {
    TempDir dir;
    for (const char* name : {"damaged.mp3", "damaged.flac"}) {
        const auto clean = dir / (std::string("clean-") + name);
        makeSource(clean, std::string(name).ends_with(".mp3") ? "-c:a libmp3lame -b:a 128k" : "-c:a flac");
        auto bytes = test::readBytes(clean);
        // Garbage over a stretch in the second quarter of the file.
        const std::size_t at = bytes.size() * 3 / 8;
        for (std::size_t i = 0; i < 3000 && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<std::uint8_t>(i * 131 + 7);
        const auto file = dir / name;
        test::writeBytes(file, bytes);
        const auto straight = TrackLoader::decode(file, 1);
        TrackLoader::DecodeReport report;
        const auto split = TrackLoader::decode(file, 4, &report);
        EXPECT_GE(report.retried, 1) << name << ": the damage must have shown";
        expectSameSamples(*straight, *split, name);
    }
}

} // namespace
} // namespace padloom
