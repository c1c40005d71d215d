// The FFmpeg source: stream choice, tags, what each codec allows, packet timings that plan to the decoded length, files in memory and the format query.
#include "TrackFixtures.h"

#include "tracks/FfmpegSource.h"
#include "tracks/PiecePlanner.h"
#include "tracks/TrackLoadError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace padloom {
namespace {

using test::TempDir;

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Two seconds of a tone at 22050 Hz, encoded with `encoder`.
void makeTone(const std::filesystem::path& file, const std::string& encoder) {
    test::ffmpeg("-nostdin -v error -f lavfi -i sine=f=440:d=2 -ar 22050 -ac 2 " + encoder + " " +
                 test::quoted(file));
}

struct CodecCase {
    const char* name;
    const char* encoder;
    bool splittable;
    int preroll;
    bool releaseEarly;
};

// Every packet's timing, planned as one piece, predicts the frames the ffmpeg command decodes:
// the skip and padding side data of a gapless MP3 included.
TEST(FfmpegSourceTest, EachCodecSaysWhatItAllowsAndItsPacketsPlanToTheDecodedLength) {
    const CodecCase cases[] = {
        {"t.mp3", "-c:a libmp3lame -b:a 128k", true, 16, false},
        {"t.flac", "-c:a flac", true, 0, false},
        {"t.wav", "-c:a pcm_s16le", true, 0, true},
        {"t.aiff", "-c:a pcm_s24be", true, 0, true},
        {"t.ogg", "-c:a libvorbis", false, 0, false},
        {"t.m4a", "-c:a aac -b:a 96k", false, 0, false},
    };
    TempDir dir;
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        makeTone(file, c.encoder);
        FfmpegSource source = FfmpegSource::openFile(file);
        source.chooseStream(nullptr);
        const StreamInfo stream = source.describeStream();
        EXPECT_EQ(stream.sampleRate, 22050);
        EXPECT_EQ(stream.splittable, c.splittable);
        EXPECT_EQ(stream.preroll, c.preroll);
        EXPECT_EQ(stream.releaseEarly, c.releaseEarly);
        const std::int64_t announced = source.announcedFrames(stream.sampleRate);
        // Roughly: an MP3's header counts the encoder's delay and padding too.
        EXPECT_NEAR(static_cast<double>(announced), 2.0 * 22050, 0.1 * 22050);
        if (!c.splittable) continue; // only split codecs are planned

        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        PiecePlanner planner(announced, 1);
        int packets = 0;
        while (source.next(packet.get()) == 0) {
            planner.place(FfmpegSource::timing(*packet, stream));
            av_packet_unref(packet.get());
            ++packets;
        }
        EXPECT_GT(packets, 1);
        EXPECT_EQ(planner.frames(), test::referenceFrameCount(file));
    }
}

// A film with its picture first: the sound is chosen, the picture never read, and the
// container's tags come before the stream's.
TEST(FfmpegSourceTest, TheAudioStreamIsChosenAndTheContainersTagsComeFirst) {
    TempDir dir;
    const auto file = dir / "film.mkv";
    test::ffmpeg("-nostdin -v error -f lavfi -i testsrc=d=1:s=64x48 -f lavfi -i sine=f=440:d=1 -map 0:v -map 1:a "
                 "-c:v mpeg4 -c:a flac -metadata title=Film -metadata:s:a:0 title=Sound " + test::quoted(file));
    FfmpegSource source = FfmpegSource::openFile(file);
    FfmpegSource::TagItems tags;
    source.chooseStream(&tags);
    std::size_t film = tags.size(), sound = tags.size();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].first == "title" && tags[i].second == "Film") film = i;
        if ((tags[i].first == "title" || tags[i].first == "TITLE") && tags[i].second == "Sound") sound = i;
    }
    ASSERT_LT(film, tags.size());
    ASSERT_LT(sound, tags.size());
    EXPECT_LT(film, sound);
    const StreamInfo stream = source.describeStream();
    EXPECT_EQ(stream.par->codec_type, AVMEDIA_TYPE_AUDIO);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    int packets = 0;
    while (source.next(packet.get()) == 0) {
        EXPECT_EQ(packet->stream_index, 1);
        av_packet_unref(packet.get());
        ++packets;
    }
    EXPECT_GT(packets, 0);
}

TEST(FfmpegSourceTest, AFileWithoutSoundIsEmptyAndAPipeIsNeverOpened) {
    TempDir dir;
    const auto file = dir / "picture.mkv";
    test::ffmpeg("-nostdin -v error -f lavfi -i testsrc=d=1:s=64x48 -c:v mpeg4 " + test::quoted(file));
    FfmpegSource source = FfmpegSource::openFile(file);
    try {
        source.chooseStream(nullptr);
        FAIL() << "no error";
    } catch (const TrackLoadError& e) {
        EXPECT_EQ(e.kind(), TrackLoadError::Kind::empty);
    }
    EXPECT_THROW(FfmpegSource::openFile("/dev/null"), NotAFileError);
    EXPECT_THROW(FfmpegSource::openFile(dir / "missing.wav"), DecoderError);
}

// The same file read from memory gives the same stream, length and packets.
TEST(FfmpegSourceTest, AFileInMemoryReadsAsTheFileDoes) {
    TempDir dir;
    const auto file = dir / "t.flac";
    makeTone(file, "-c:a flac");
    const std::vector<std::uint8_t> bytes = test::readBytes(file);
    FfmpegSource fromFile = FfmpegSource::openFile(file);
    FfmpegSource fromBytes = FfmpegSource::openBytes(bytes);
    fromFile.chooseStream(nullptr);
    fromBytes.chooseStream(nullptr);
    const StreamInfo a = fromFile.describeStream();
    const StreamInfo b = fromBytes.describeStream();
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(fromFile.announcedFrames(a.sampleRate), fromBytes.announcedFrames(b.sampleRate));
    EXPECT_EQ(fromFile.fileBytes(), fromBytes.fileBytes());
    std::unique_ptr<AVPacket, PacketFree> p(av_packet_alloc()), q(av_packet_alloc());
    for (;;) {
        const int x = fromFile.next(p.get());
        const int y = fromBytes.next(q.get());
        ASSERT_EQ(x, y);
        if (x < 0) break;
        ASSERT_EQ(p->size, q->size);
        EXPECT_EQ(std::memcmp(p->data, q->data, static_cast<std::size_t>(p->size)), 0);
        EXPECT_EQ(FfmpegSource::timing(*p, a).samples, FfmpegSource::timing(*q, b).samples);
        av_packet_unref(p.get());
        av_packet_unref(q.get());
    }
}

TEST(FfmpegSourceTest, TheFormatQueryKnowsAudioExtensionsInAnyCase) {
    const struct {
        const char* extension;
        bool opens;
    } cases[] = {
        {"mp3", true}, {"MP3", true}, {"flac", true}, {"wav", true}, {"Wave", true}, {"aiff", true},
        {"caf", true}, {"ogg", true}, {"opus", true}, {"m4a", true}, {"wv", true},   {"", false},
        {"mid", false}, {"pdf", false}, {"jpeg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FfmpegSource::opensExtension(c.extension), c.opens) << c.extension;
}

} // namespace
} // namespace padloom
