// Whole-file loading through TrackLoader: formats, channels, non-finite samples, tags, lengths, decoding from memory and bad inputs.
#include "TrackFixtures.h"

#include "tracks/Analyzer.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace padloom {
namespace {

using test::TempDir;
using test::referenceFrameCount;

constexpr int kRate = 44100;
constexpr int kSourceFrames = 2 * kRate;

// Two seconds of stereo: 440 Hz on the left, 660 Hz on the right, at half scale.
std::vector<std::int16_t> twoToneSamples() {
    std::vector<std::int16_t> s;
    for (int i = 0; i < kSourceFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        s.push_back(static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * std::numbers::pi * 440 * t))));
        s.push_back(static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * std::numbers::pi * 660 * t))));
    }
    return s;
}

// Sign changes per second over the middle second of a channel: twice its frequency.
double crossingsPerSecond(const float* x, std::int64_t frames, double rate) {
    const auto from = frames / 2 - static_cast<std::int64_t>(rate / 2);
    const auto to = from + static_cast<std::int64_t>(rate);
    int crossings = 0;
    for (auto i = from + 1; i < to; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
    return crossings;
}

struct FormatCase {
    const char* name;
    const char* file;
    const char* encoder;
    bool lossless;
    double rate;
};

class EncodedFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncodedFormats, DecodeWholeFileAtItsOwnRateWithTags) {
    const FormatCase& c = GetParam();
    TempDir dir;
    test::writeWav16(dir / "source.wav", 2, kRate, twoToneSamples());
    const auto file = dir / c.file;
    test::ffmpeg("-i " + test::quoted(dir / "source.wav") + " " + c.encoder +
                 " -metadata title='Tone Pair' -metadata artist='Sine Duo' " + test::quoted(file));

    const LoadedTrack track = TrackLoader::load(file);
    const TrackBuffer& b = *track.buffer;
    EXPECT_EQ(b.sampleRate, c.rate);
    EXPECT_EQ(b.frames(), referenceFrameCount(file));
    EXPECT_EQ(b.ref->frames, b.frames());
    EXPECT_EQ(track.title, "Tone Pair");
    EXPECT_EQ(track.artist, "Sine Duo");
    EXPECT_NEAR(track.wave->duration, 2.0, 0.1);
    // The analysis made beside the decoder equals the analysis of the finished buffer.
    const auto after = Analyzer::analyze(b, std::nullopt, 0);
    EXPECT_EQ(track.wave->count, after->count);
    EXPECT_EQ(track.wave->high, after->high);
    EXPECT_EQ(track.wave->ovLow, after->ovLow);
    EXPECT_EQ(track.wave->gain, after->gain);
    EXPECT_EQ(track.wave->bpm, after->bpm);

    if (c.lossless) {
        ASSERT_EQ(b.frames(), kSourceFrames);
        const auto source = twoToneSamples();
        for (std::int64_t i = 0; i < kSourceFrames; ++i) {
            ASSERT_EQ(b.left[i], source[2 * i] / 32768.0f) << i;
            ASSERT_EQ(b.right[i], source[2 * i + 1] / 32768.0f) << i;
        }
    } else {
        EXPECT_NEAR(crossingsPerSecond(b.left, b.frames(), b.sampleRate), 880, 10);
        EXPECT_NEAR(crossingsPerSecond(b.right, b.frames(), b.sampleRate), 1320, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, EncodedFormats,
    ::testing::Values(FormatCase{"wav", "a.wav", "-c:a pcm_s16le", true, 44100},
                      FormatCase{"aiff", "a.aiff", "-c:a pcm_s16be -write_id3v2 1", true, 44100},
                      FormatCase{"flac", "a.flac", "-c:a flac", true, 44100},
                      FormatCase{"alac", "a.m4a", "-c:a alac", true, 44100},
                      FormatCase{"mp3", "a.mp3", "-c:a libmp3lame -b:a 192k", false, 44100},
                      FormatCase{"aac", "a.m4a", "-c:a aac -b:a 160k", false, 44100},
                      FormatCase{"vorbis", "a.ogg", "-c:a libvorbis -q:a 5", false, 44100},
                      FormatCase{"opus", "a.opus", "-c:a libopus -b:a 128k", false, 48000},
                      FormatCase{"flac48k", "a.flac", "-c:a flac -ar 48000", false, 48000},
                      FormatCase{"mp3_48k", "a.mp3", "-c:a libmp3lame -ar 48000", false, 48000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackLoaderChannels, MonoIsDuplicatedOnBothSides) {
    TempDir dir;
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < 5000; ++i) ramp.push_back(static_cast<std::int16_t>(i * 6 - 15000));
    test::writeWav16(dir / "mono.wav", 1, kRate, ramp);
    test::ffmpeg("-i " + test::quoted(dir / "mono.wav") + " -c:a libmp3lame " +
                 test::quoted(dir / "mono.mp3"));

    const auto wav = TrackLoader::decode(dir / "mono.wav");
    ASSERT_EQ(wav->frames(), 5000);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(wav->left[i], ramp[i] / 32768.0f);
        ASSERT_EQ(wav->right[i], wav->left[i]);
    }
    const auto mp3 = TrackLoader::decode(dir / "mono.mp3");
    for (std::int64_t i = 0; i < mp3->frames(); ++i) ASSERT_EQ(mp3->right[i], mp3->left[i]);
}

TEST(TrackLoaderChannels, OnlyTheFirstTwoOfManyChannelsAreKept) {
    TempDir dir;
    constexpr int kChannels = 6;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 3000; ++i)
        for (int c = 0; c < kChannels; ++c) samples.push_back(static_cast<std::int16_t>((c + 1) * 1000 + i));
    test::writeWav16(dir / "six.wav", kChannels, kRate, samples);
    test::ffmpeg("-i " + test::quoted(dir / "six.wav") + " -c:a flac " + test::quoted(dir / "six.flac"));

    for (const char* name : {"six.wav", "six.flac"}) {
        SCOPED_TRACE(name);
        const auto b = TrackLoader::decode(dir / name);
        ASSERT_EQ(b->frames(), 3000);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(b->left[i], (1000 + i) / 32768.0f);
            ASSERT_EQ(b->right[i], (2000 + i) / 32768.0f);
        }
    }
}

TEST(TrackLoaderChannels, NonFiniteFloatSamplesBecomeSilence) {
    TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    test::writeWavFloat(dir / "odd.wav", 2, kRate, {0.25f, -0.5f, inf, nan, -inf, 0.75f, 1e-3f, 2.0f});
    const auto b = TrackLoader::decode(dir / "odd.wav");
    ASSERT_EQ(b->frames(), 4);
    EXPECT_EQ(std::vector<float>(b->left, b->left + 4), (std::vector<float>{0.25f, 0, 0, 1e-3f}));
    EXPECT_EQ(std::vector<float>(b->right, b->right + 4), (std::vector<float>{-0.5f, 0, 0.75f, 2.0f}));
}

// Float codecs other than raw PCM hand NaNs and infinities on as well: WavPack's float mode
// stores them losslessly. Each file holds ten NaN frames and five infinite ones in a tone;
// the same tone with silence in their place, encoded alike, is what must load.
TEST(TrackLoaderChannels, NonFiniteSamplesBecomeSilenceWhateverTheCodec) {
    struct Case {
        const char* name;
        const char* codec;
    };
    const Case cases[] = {
        {"float.wv", "-c:a wavpack -sample_fmt fltp"},
        {"double.wav", "-c:a pcm_f64le"},
        {"float.caf", "-c:a pcm_f32be"},
    };
    const std::string tone = "0.5*sin(2*PI*440*t)";
    const auto source = [&](const std::string& bad, const std::string& worse) {
        return "-f lavfi -i \"aevalsrc=exprs='if(between(n,1000,1009)," + bad +
               ",if(between(n,2000,2004)," + worse + "," + tone + "))':s=44100:d=0.2\" -ac 2 ";
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ffmpeg(source("0/0", "1/0") + c.codec + " " + test::quoted(dir / c.name));
        test::ffmpeg(source("0", "0") + c.codec + " " + test::quoted(dir / ("clean." + std::string(c.name))));
        const auto odd = TrackLoader::decode(dir / c.name);
        const auto clean = TrackLoader::decode(dir / ("clean." + std::string(c.name)));
        ASSERT_EQ(odd->frames(), clean->frames());
        ASSERT_EQ(odd->frames(), 8820);
        int differing = 0;
        for (std::int64_t i = 0; i < odd->frames(); ++i) {
            differing += odd->left[i] != clean->left[i];
            differing += odd->right[i] != clean->right[i];
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(odd->left[1005], 0.0f);
        EXPECT_EQ(odd->right[2002], 0.0f);
        EXPECT_NE(odd->left[1500], 0.0f);
    }
}

TEST(TrackLoaderTags, TitleAndArtistFollowTheTagsOrTheFileName) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::string>> info;
        const char* title;
        const char* artist;
    };
    const Case cases[] = {
        {"tagged.wav", {{"INAM", "Song"}, {"IART", "Band"}}, "Song", "Band"},
        {"my.track.v2.wav", {}, "my.track.v2", ""},
        {"only artist.wav", {{"IART", "Band"}}, "only artist", "Band"},
        {"empty title.wav", {{"INAM", ""}, {"IART", "Band"}}, "empty title", "Band"},
        {"Ünïcode ☂.wav", {{"INAM", "Grüße ☀"}}, "Grüße ☀", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::writeWav16(dir / c.file, 1, kRate, std::vector<std::int16_t>(100, 1000), c.info);
        const LoadedTrack t = TrackLoader::load(dir / c.file);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
    }
}

TEST(TrackLoaderTags, VorbisCommentsOfTheStreamAreRead) {
    TempDir dir;
    test::writeWav16(dir / "s.wav", 1, kRate, std::vector<std::int16_t>(kRate, 0));
    test::ffmpeg("-i " + test::quoted(dir / "s.wav") +
                 " -c:a libvorbis -metadata artist='Ogg Artist' " + test::quoted(dir / "x.y.ogg"));
    const LoadedTrack t = TrackLoader::load(dir / "x.y.ogg");
    EXPECT_EQ(t.title, "x.y");
    EXPECT_EQ(t.artist, "Ogg Artist");
}

// A VBR MP3 without its Xing header: FFmpeg guesses the length from the bit rate of the first
// frames, which are loud noise at the top rate, while the rest is near silence at the lowest.
TEST(TrackLoaderLength, EveryDecodedFrameIsKeptWhenTheAnnouncedLengthIsShort) {
    TempDir dir;
    const auto file = dir / "vbr.mp3";
    test::ffmpeg("-f lavfi -i anoisesrc=d=1:a=0.8 -f lavfi -i sine=f=200:d=9 "
                 "-filter_complex '[1]volume=0.01[q];[0][q]concat=n=2:v=0:a=1' -ar 44100 -ac 2 "
                 "-c:a libmp3lame -q:a 0 -write_xing 0 " + test::quoted(file));
    const auto announced = test::announcedDuration(file);
    const auto b = TrackLoader::decode(file);
    const double decoded = static_cast<double>(b->frames()) / b->sampleRate;
    ASSERT_GT(announced, 0);
    EXPECT_LT(announced, decoded * 0.6) << "the fixture must announce too short a length";
    EXPECT_EQ(b->frames(), referenceFrameCount(file));
    EXPECT_GT(decoded, 9.9);
    // The analysis that ran beside the decoder saw the frames past the reserve too.
    const LoadedTrack loaded = TrackLoader::load(file);
    EXPECT_EQ(loaded.wave->low, Analyzer::analyze(*loaded.buffer, std::nullopt, 0)->low);
    EXPECT_EQ(loaded.wave->duration, decoded);
    // The quiet tone at the end, past the announced length, is really there.
    EXPECT_NEAR(crossingsPerSecond(b->left + (b->frames() - 2 * kRate), 2 * kRate, kRate), 400, 10);
}

TEST(TrackLoaderLength, ALyingHeaderReservesLittleAndLoadsWhatIsThere) {
    TempDir dir;
    test::writeLyingWav(dir / "liar.wav", 0xFFFFFF00u, 4000); // claims about 6.8 hours
    const auto b = TrackLoader::decode(dir / "liar.wav");
    EXPECT_EQ(b->frames(), 1000);
    // The room reserved follows the input's size, not the claim (a thousandth of it here);
    // and it is address space only, backed by memory where frames were written.
    EXPECT_LT(b->capacity(), 0xFFFFFF00u / 4 / 1000);
}

TEST(TrackLoaderLength, ATruncatedStreamLoadsTheFramesItDelivers) {
    TempDir dir;
    test::ffmpeg("-f lavfi -i sine=f=440:d=10 -ac 2 -c:a flac " + test::quoted(dir / "full.flac"));
    auto bytes = test::readBytes(dir / "full.flac");
    bytes.resize(bytes.size() / 2);
    test::writeBytes(dir / "half.flac", bytes);
    const auto b = TrackLoader::decode(dir / "half.flac");
    EXPECT_GT(b->frames(), 3 * kRate);
    EXPECT_LT(b->frames(), 7 * kRate);
    EXPECT_EQ(b->frames(), referenceFrameCount(dir / "half.flac"));
}

TEST(TrackLoaderMemory, DecodingBytesMatchesDecodingTheFile) {
    TempDir dir;
    test::ffmpeg("-f lavfi -i sine=f=440:d=3 -ac 2 -c:a libvorbis " + test::quoted(dir / "t.ogg"));
    const auto fromFile = TrackLoader::decode(dir / "t.ogg");
    const auto bytes = test::readBytes(dir / "t.ogg");
    const auto fromBytes = TrackLoader::decodeBytes(bytes);
    ASSERT_EQ(fromBytes->frames(), fromFile->frames());
    EXPECT_EQ(fromBytes->sampleRate, fromFile->sampleRate);
    for (std::int64_t i = 0; i < fromFile->frames(); ++i) ASSERT_EQ(fromBytes->left[i], fromFile->left[i]);
    EXPECT_THROW(TrackLoader::decodeBytes(std::vector<std::uint8_t>(50, 0x42)), DecoderError);
    EXPECT_THROW(TrackLoader::decodeBytes({}), DecoderError);
}

// Every bad input fails through the loader's own error types with a readable message.
TEST(TrackLoaderErrors, BadInputsFailWithAClearError) {
    TempDir dir;
    std::vector<std::uint8_t> random(20000);
    std::uint32_t seed = 12345;
    for (auto& byte : random) byte = static_cast<std::uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
    test::writeBytes(dir / "random.mp3", random);
    test::writeBytes(dir / "zero.wav", {});
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << >>\n%%EOF\n";
    test::writeBytes(dir / "paper.wav", {pdf.begin(), pdf.end()});
    test::ffmpeg("-f lavfi -i sine=d=3 -c:a flac " + test::quoted(dir / "whole.flac"));
    auto flac = test::readBytes(dir / "whole.flac");
    flac.resize(30); // inside the stream header
    test::writeBytes(dir / "cut.flac", flac);
    test::ffmpeg("-f lavfi -i color=c=red:s=32x32:d=1 -frames:v 1 " + test::quoted(dir / "picture.png"));
    test::writeBytes(dir / "subs.srt", {'1', '\n', '0', '0', ':', '0', '0', ':', '0', '0', ',', '0', '0',
                                        '0', ' ', '-', '-', '>', ' ', '0', '0', ':', '0', '0', ':',
                                        '0', '1', ',', '0', '0', '0', '\n', 'H', 'i', '\n', '\n'});
    test::ffmpeg("-i " + test::quoted(dir / "subs.srt") + " -c:s srt " + test::quoted(dir / "subs.mkv"));
    test::writeLyingWav(dir / "hollow.wav", 0xFFFFFF00u, 0);

    struct Case {
        const char* file;
        const char* message; // exact text, or nullptr for the library's message
    };
    const Case cases[] = {
        {"missing.mp3", "No such file or directory"},
        {".", "Is a directory"},
        {"zero.wav", nullptr},
        {"random.mp3", nullptr},
        {"paper.wav", nullptr},
        {"cut.flac", nullptr},
        {"picture.png", "The file contains no audio."},
        {"subs.mkv", "The file contains no audio."},
        {"hollow.wav", "The file contains no audio."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            TrackLoader::load(dir / c.file);
            ADD_FAILURE() << "loaded";
        } catch (const TrackLoadError& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        } catch (const DecoderError& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
            EXPECT_GT(std::string(e.what()).size(), 5u);
            EXPECT_LT(e.code(), 0);
        }
    }
}

} // namespace
} // namespace padloom
