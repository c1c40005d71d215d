// The Mixxx import's rules on a small Mixxx-shaped library: positions in interleaved stereo
// samples, hot cues past the fourth, loops, deleted tracks, files that are gone, merging with
// tracks Padloom already has, and an import run twice. (The columns are those Mixxx 2.3's
// own tables have; the test with the real Mixxx checks its real database.)

#include "LibraryFixtures.h"

#include "library/MixxxImport.h"

#include <gtest/gtest.h>

namespace padloom::library {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// Builds a Mixxx-shaped database with three locations in music: present.wav, gone.flac and
// deleted.mp3, whose library rows are 10, 11 and 12, the last flagged mixxx_deleted. Only
// present.wav is written to disk by the test, so gone.flac exists only in the database.
void makeMixxxLibrary(const fs::path& file, const fs::path& music) {
    Connection db(file.string(), 0x00000002 | 0x00000004);
    db.exec(R"sql(
CREATE TABLE track_locations(id INTEGER PRIMARY KEY AUTOINCREMENT, location varchar(512) UNIQUE,
  filename varchar(512), directory varchar(512), filesize INTEGER, fs_deleted INTEGER, needs_verification INTEGER);
CREATE TABLE library(id INTEGER PRIMARY KEY AUTOINCREMENT, artist varchar(64), title varchar(64),
  album varchar(64), genre varchar(64), location integer REFERENCES track_locations(location),
  duration integer, samplerate integer, cuepoint integer, bpm float, key varchar(8),
  mixxx_deleted integer);
CREATE TABLE cues(id integer PRIMARY KEY AUTOINCREMENT, track_id integer NOT NULL, type integer DEFAULT 0 NOT NULL,
  position integer DEFAULT -1 NOT NULL, length integer DEFAULT 0 NOT NULL, hotcue integer DEFAULT -1 NOT NULL,
  label text DEFAULT '' NOT NULL, color INTEGER DEFAULT 4294901760 NOT NULL);
CREATE TABLE crates(id integer PRIMARY KEY AUTOINCREMENT, name varchar(48) UNIQUE NOT NULL, count integer DEFAULT 0,
  show integer DEFAULT 1, locked integer DEFAULT 0, autodj_source integer DEFAULT 0);
CREATE TABLE crate_tracks(crate_id integer NOT NULL, track_id integer NOT NULL, UNIQUE (crate_id, track_id));
)sql");
    const std::string dir = music.string();
    // Every location has the same filesize and fs_deleted 0, so gone.flac being absent shows only
    // on disk, not in these columns.
    Statement loc(db, "INSERT INTO track_locations(id, location, filename, directory, filesize, fs_deleted) VALUES (?1, ?2, ?3, ?4, 123, 0)");
    const char* names[] = {"present.wav", "gone.flac", "deleted.mp3"};
    for (int i = 0; i < 3; ++i) {
        // Location ids 1 to 3 are the values the library rows name in their location column; reset
        // lets the one prepared statement run again with the next binding.
        loc.bind(1, std::int64_t{i + 1}).bind(2, dir + "/" + names[i]).bind(3, std::string(names[i])).bind(4, dir);
        loc.run();
        loc.reset();
    }
    // Positions are in interleaved stereo samples, so seconds are position / (2 × samplerate):
    // Present's cuepoint 88200 at 44100 Hz is 1.0 s, its hot cues 441000 and 882000 are 5 s and 10
    // s, its loop from 176400 for 352800 runs from 2 s to 6 s, and Gone's hot cue 960000 at 48000
    // Hz is 10 s. Colours 16711680 and 65280 are 0xff0000 and 0x00ff00; 4294901760 is 0xffff0000,
    // which the test expects back as 0xff0000.
    db.exec("INSERT INTO library(id, artist, title, location, duration, samplerate, cuepoint, bpm, key, mixxx_deleted) VALUES"
            "(10, 'Artist P', 'Present', 1, 60, 44100, 88200, 124.0, 'Am', 0),"
            "(11, 'Artist G', 'Gone', 2, 300, 48000, 0, 0, '', 0),"
            "(12, 'Artist D', 'Deleted', 3, 200, 44100, 0, 90, '', 1);"
            // Hot cues 1, 2 and 6 (0-based 0, 1, 5), a loop, a main cue, an intro (type 6).
            "INSERT INTO cues(track_id, type, position, length, hotcue, label, color) VALUES"
            "(10, 1, 441000, 0, 0, 'drop', 16711680),"
            "(10, 1, 882000, 0, 1, '', 65280),"
            "(10, 1, 1764000, 0, 5, '', 255),"
            "(10, 4, 176400, 352800, -1, 'loop', 0),"
            "(10, 6, 0, 0, -1, '', 0),"
            "(11, 1, 960000, 0, 3, '', 4294901760),"
            "(11, 2, 96000, 0, -1, '', 0),"
            "(12, 1, 100, 0, 0, '', 0);"
            "INSERT INTO crates(id, name) VALUES (1, 'Warm-up'), (2, 'Empty');"
            "INSERT INTO crate_tracks VALUES (1, 10), (1, 11), (1, 12);");
}

TEST(MixxxImportRules, PositionsTempoCuesLoopsAndCrates) {
    TempFolder music, data;
    test::writeWav(music / "present.wav", 1.0, "Present", "Artist P");
    makeMixxxLibrary(data / "mixxxdb.sqlite", music.path());
    auto store = test::openStore(data / "library.db");
    // Padloom already knows the present file, with a cue of its own.
    FileTags tags;
    tags.title = "Present (ours)";
    // The store already has this path with its own title and a cue at 7.0 s; the import must reuse
    // this id, and the checks below expect the imported cue point (1.0 s) in place of 7.0.
    const auto ours = store.addTrack(music / "present.wav", 1, 1, tags);
    store.setCuePoint(ours, 7.0);

    const auto r = importMixxxLibrary(store, data / "mixxxdb.sqlite");
    // The counts follow from the rows: two tracks once the deleted one is dropped; one with a BPM,
    // since Gone's is 0; the expected three hot cues are Present's indexes 0 and 1 and Gone's 3,
    // with Present's index 5 counted apart as the one beyond four; one loop; and both crates, the
    // empty one included.
    EXPECT_EQ(r.tracks, 2) << "the track Mixxx deleted is left out";
    EXPECT_EQ(r.withBpm, 1);
    EXPECT_EQ(r.hotCues, 3);
    EXPECT_EQ(r.hotCuesBeyondFour, 1);
    EXPECT_EQ(r.loops, 1);
    EXPECT_EQ(r.crates, 2);

    EXPECT_EQ(store.trackIdForPath(music / "present.wav"), ours) << "merged by path";
    const auto present = store.track(ours);
    EXPECT_EQ(present->bpm, 124.0);
    EXPECT_EQ(present->key, "Am");
    const auto m = store.memory(ours);
    EXPECT_EQ(m.cuePoint, 1.0) << "88200 stereo samples at 44.1 kHz";
    ASSERT_TRUE(m.hotCues[0] && m.hotCues[1]);
    EXPECT_EQ(m.hotCues[0]->position, 5.0);
    EXPECT_EQ(m.hotCues[0]->colour, 0xff0000u);
    EXPECT_EQ(m.hotCues[1]->position, 10.0);
    EXPECT_EQ(m.hotCues[1]->colour, 0x00ff00u);
    ASSERT_EQ(m.loops.size(), 1u);
    EXPECT_EQ(m.loops[0].start, 2.0);
    EXPECT_EQ(m.loops[0].end, 6.0);

    const auto gone = store.trackIdForPath(music / "gone.flac");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(store.track(*gone)->missing) << "a file Mixxx knew but that is gone waits to be found";
    const auto g = store.memory(*gone);
    EXPECT_EQ(g.cuePoint, 1.0) << "the main cue from the cues table, at 48 kHz";
    ASSERT_TRUE(g.hotCues[3]);
    EXPECT_EQ(g.hotCues[3]->position, 10.0);
    EXPECT_EQ(g.hotCues[3]->colour, 0xff0000u);
    EXPECT_FALSE(store.trackIdForPath(music / "deleted.mp3"));

    SearchQuery warmUp;
    for (const auto& c : store.crates())
        if (c.name == "Warm-up") warmUp.crate = c.id;
    ASSERT_TRUE(warmUp.crate);
    // The crate held tracks 10, 11 and 12; with the deleted track not imported, two remain.
    EXPECT_EQ(store.search(warmUp).size(), 2u);

    // Twice: nothing doubles.
    const auto again = importMixxxLibrary(store, data / "mixxxdb.sqlite");
    // A second import of the same database adds no loop, no track and no crate, and Present keeps
    // a single loop.
    EXPECT_EQ(again.loops, 0);
    EXPECT_EQ(store.trackCount(), 2);
    EXPECT_EQ(store.memory(ours).loops.size(), 1u);
    EXPECT_EQ(store.crates().size(), 2u);
}

TEST(MixxxImportRules, NoLibraryOrNotMixxxIsAnErrorAndImportsNothing) {
    TempFolder data;
    auto store = test::openStore(data / "library.db");
    // A path with no database throws SqlError, and so does a database whose library table has only
    // an id column; neither attempt adds a track.
    EXPECT_THROW(importMixxxLibrary(store, data / "nothing.sqlite"), SqlError);
    std::ofstream(data / "other.sqlite") << "";
    {
        Connection other((data / "other.sqlite").string(), 0x00000002);
        other.exec("CREATE TABLE library(id INTEGER)");
    }
    EXPECT_THROW(importMixxxLibrary(store, data / "other.sqlite"), SqlError);
    EXPECT_EQ(store.trackCount(), 0);
}

} // namespace
} // namespace padloom::library
