// Title and artist from a file's tags, falling back to its name.
#include "tracks/TrackTags.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

TEST(TrackTags, NonEmptyValuesWinInOrderOverTheFileName) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* path;
        Items items;
        const char* title;
        const char* artist;
    };
    // Each case expects the directory and only the last extension stripped from the file name,
    // keys matched regardless of case, and empty values ignored, so a later empty title keeps
    // "First" while a later non-empty one replaces "Container"; album_artist, album and subtitle
    // never count as artist or title.
    const Case cases[] = {
        {"/music/Song.mp3", {}, "Song", ""},
        {"/music/a.b.flac", {}, "a.b", ""},
        {"/music/noext", {}, "noext", ""},
        {"x.wav", {{"title", "T"}, {"artist", "A"}}, "T", "A"},
        {"x.wav", {{"TITLE", "Upper"}, {"Artist", "Mixed"}}, "Upper", "Mixed"},
        {"x.wav", {{"title", ""}, {"artist", ""}}, "x", ""},
        {"x.wav", {{"title", "First"}, {"title", ""}}, "First", ""},
        {"x.wav", {{"title", "Container"}, {"title", "Stream"}}, "Stream", ""},
        {"x.wav", {{"album_artist", "AA"}, {"album", "Al"}, {"subtitle", "S"}}, "x", ""},
    };
    for (const Case& c : cases) {
        // Labels each failure with its case's path, though several cases share "x.wav".
        SCOPED_TRACE(c.path);
        const auto tags = TrackTags::fromItems(c.path, c.items);
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.artist, c.artist);
    }
}

} // namespace
} // namespace padloom
