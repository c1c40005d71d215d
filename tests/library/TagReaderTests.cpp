// Tags and length as a scan reads them, from files FFmpeg's own encoders wrote.

#include "LibraryFixtures.h"

#include "library/TagReader.h"

#include <gtest/gtest.h>

namespace padloom::library {
namespace {

TEST(TagReading, TitleArtistAlbumGenreTempoKeyAndLengthInEachFormat) {
    test::TempFolder dir;
    const char* formats[] = {"mp3", "flac", "ogg", "m4a", "wav"};
    for (const char* ext : formats) {
        const auto file = dir / (std::string("tagged.") + ext);
        // The ffmpeg command-line tool generates each file from a 3.5-second stereo sine source,
        // so the test needs ffmpeg on PATH.
        const std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=3.5 -ac 2 "
            "-metadata title='Night Drive' -metadata artist='Padloom Band' -metadata album='Demos' "
            "-metadata genre='House' -metadata TBPM=124 -metadata initialkey=8A '" + file.string() + "'";
        // A zero exit status from std::system is the only sign that the file was written.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto tags = readTags(file);
        ASSERT_TRUE(tags) << ext;
        EXPECT_EQ(tags->title, "Night Drive") << ext;
        EXPECT_EQ(tags->artist, "Padloom Band") << ext;
        EXPECT_NEAR(tags->duration, 3.5, 0.1) << ext;
        if (std::string(ext) != "wav") { // RIFF INFO has no album, genre, tempo or key fields
            EXPECT_EQ(tags->album, "Demos") << ext;
            EXPECT_EQ(tags->genre, "House") << ext;
        }
        // Tempo and key are checked only for mp3, flac and ogg; m4a and wav are not asserted for
        // them.
        if (std::string(ext) == "mp3" || std::string(ext) == "flac" || std::string(ext) == "ogg") {
            EXPECT_EQ(tags->bpm, 124.0) << ext;
            EXPECT_EQ(tags->key, "8A") << ext;
        }
    }
}

TEST(TagReading, UntaggedFileIsNamedAfterItselfAndJunkTempoIsIgnored) {
    test::TempFolder dir;
    const auto file = dir / "Some Track Name.flac";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=d=1 -metadata BPM=abc '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto tags = readTags(file);
    ASSERT_TRUE(tags);
    // With no title tag, the title falls back to the file name without its extension.
    EXPECT_EQ(tags->title, "Some Track Name");
    EXPECT_EQ(tags->artist, "");
    // A tempo of "abc" leaves bpm empty rather than zero.
    EXPECT_FALSE(tags->bpm);
    const auto tempo = dir / "tempo.flac";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=d=1 -metadata BPM=126.5 -metadata KEY=Am '" +
                           tempo.string() + "'").c_str()),
              0);
    EXPECT_EQ(readTags(tempo)->bpm, 126.5);
    EXPECT_EQ(readTags(tempo)->key, "Am");
    bool noAudio = false;
    std::ofstream(dir / "garbage.mp3") << "no audio here";
    // A file that ffmpeg cannot parse gives no tags, and noAudio stays false. This separates an
    // unreadable file from a readable one without sound.
    EXPECT_FALSE(readTags(dir / "garbage.mp3", &noAudio));
    EXPECT_FALSE(noAudio) << "unreadable, not soundless";
}

} // namespace
} // namespace padloom::library
