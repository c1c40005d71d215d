// The library's records: where it lives, its schema, and what a track remembers across a
// restart (the store closed and opened again on the same file).

#include "LibraryFixtures.h"

#include "library/AnalysisAdapter.h"
#include "library/AudioFileTypes.h"
#include "library/AnalysisBlob.h"
#include "library/LibraryPaths.h"
#include "library/Schema.h"

#include <gtest/gtest.h>

#include <map>

namespace padloom::library {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// Builds a lookup over a fixed map so LibraryPaths can be tested without touching the process
// environment; a name missing from the map gives nullopt, just as an unset variable would.
LibraryPaths::Environment envOf(std::map<std::string, std::string> vars) {
    // The map is captured by value, so the returned function stays usable after the caller's map
    // is gone.
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// With HOME alone the database sits under HOME/.local/share. An absolute XDG_DATA_HOME replaces
// that base. A relative one is ignored, so the lookup falls back to HOME.
TEST(LibraryPaths, DatabaseFollowsXdgDataHome) {
    EXPECT_EQ(LibraryPaths::databaseFile(envOf({{"HOME", "/home/dj"}})),
              fs::path("/home/dj/.local/share/Padloom/library.db"));
    EXPECT_EQ(LibraryPaths::databaseFile(envOf({{"HOME", "/home/dj"}, {"XDG_DATA_HOME", "/data"}})),
              fs::path("/data/Padloom/library.db"));
    // A relative value is not a base directory.
    EXPECT_EQ(LibraryPaths::databaseFile(envOf({{"HOME", "/home/dj"}, {"XDG_DATA_HOME", "data"}})),
              fs::path("/home/dj/.local/share/Padloom/library.db"));
}

TEST(LibraryPaths, MusicFolderFromUserDirs) {
    TempFolder config;
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"", "/home/dj/Musik"},
        {"XDG_MUSIC_DIR=\"/srv/music\"", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/\"", "/home/dj"},
        {"# no music line", "/home/dj/Music"},
    };
    // Each case rewrites the whole file, because ofstream truncates it. The desktop line comes
    // first, so musicFolder must pick the music line out of several.
    for (const auto& c : cases) {
        std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << c.line << "\n";
        // Expected results, traced from the cases: "$HOME/Musik" gives /home/dj/Musik, and
        // "$HOME/" gives /home/dj with no trailing slash. A file with no music line falls back to
        // HOME/Music.
        EXPECT_EQ(LibraryPaths::musicFolder(envOf({{"HOME", "/home/dj"}, {"XDG_CONFIG_HOME", config.path().string()}})),
                  fs::path(c.expected))
            << c.line;
    }
    // A config folder that does not exist gives the same HOME/Music fallback as a file without a
    // music line.
    EXPECT_EQ(LibraryPaths::musicFolder(envOf({{"HOME", "/home/dj"}, {"XDG_CONFIG_HOME", "/nonexistent"}})),
              fs::path("/home/dj/Music"));
}

TEST(LibrarySchema, NewLibraryIsCurrentAndUsesTheLog) {
    TempFolder dir;
    auto store = test::openStore(dir / "library.db");
    EXPECT_EQ(store.state(), OpenState::ready);
    EXPECT_EQ(store.db().scalar("PRAGMA user_version"), Schema::kVersion);
    Statement mode(store.db(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
}

TEST(LibrarySchema, NewerLibraryIsLeftAloneAndReported) {
    TempFolder dir;
    {
        // The inner block closes this connection before the store opens the same file.
        Connection db((dir / "library.db").string(), 0x00000002 | 0x00000004);
        // The file is stamped with a schema version that the store must treat as newer than its
        // own.
        db.exec("PRAGMA user_version = 99");
    }
    auto store = test::openStore(dir / "library.db");
    // The store falls back to the temporary state rather than failing to open.
    EXPECT_EQ(store.state(), OpenState::temporary);
    EXPECT_NE(store.message().find("newer Padloom"), std::string::npos) << store.message();
    // A second, separate connection reads the file afterwards; version 99 shows the store neither
    // migrated nor rewrote it.
    Connection check((dir / "library.db").string(), 0x00000001);
    EXPECT_EQ(check.scalar("PRAGMA user_version"), 99);
}

FileTags tags(const std::string& title, const std::string& artist) {
    FileTags t;
    t.title = title;
    t.artist = artist;
    // Every track built here lasts 180 seconds unless the caller overrides it, as the Browsing
    // fixture does.
    t.duration = 180;
    return t;
}

TEST(TrackMemoryStore, CuesHotCuesLoopsAndNudgeSurviveARestart) {
    TempFolder dir;
    std::int64_t id = 0;
    {
        auto store = test::openStore(dir / "library.db");
        id = store.addTrack("/music/a.flac", 1000, 1, tags("A", "B"));
        store.setCuePoint(id, 12.5);
        store.setHotCue(id, 0, HotCue{1.25, 0xff0000});
        store.setHotCue(id, 3, HotCue{90.0, 0x00ff88});
        // Slot 1 is set and then cleared with nullopt. Reading it back empty shows that a deletion
        // is stored, not merely that the slot was never written.
        store.setHotCue(id, 1, HotCue{5.0, 0x0000ff});
        store.setHotCue(id, 1, std::nullopt); // deleted again
        store.addLoop(id, 32.0, 40.0, "drop");
        // removeLoop takes the loop id that addLoop returned, not the track id.
        const auto gone = store.addLoop(id, 1.0, 2.0, "");
        store.removeLoop(gone);
        store.setBeatOffset(id, -0.0125);
    }
    auto store = test::openStore(dir / "library.db");
    const auto m = store.memory(id);
    EXPECT_EQ(m.cuePoint, 12.5);
    ASSERT_TRUE(m.hotCues[0]);
    EXPECT_EQ(m.hotCues[0]->position, 1.25);
    EXPECT_EQ(m.hotCues[0]->colour, 0xff0000u);
    EXPECT_FALSE(m.hotCues[1]);
    EXPECT_FALSE(m.hotCues[2]);
    ASSERT_TRUE(m.hotCues[3]);
    EXPECT_EQ(m.hotCues[3]->colour, 0x00ff88u);
    ASSERT_EQ(m.loops.size(), 1u);
    EXPECT_EQ(m.loops[0].start, 32.0);
    EXPECT_EQ(m.loops[0].end, 40.0);
    EXPECT_EQ(m.loops[0].name, "drop");
    EXPECT_EQ(m.beatOffset, -0.0125);
    // Slots 0 to 3 are accepted above, while slot 4 throws SqlError.
    EXPECT_THROW(store.setHotCue(id, 4, HotCue{}), SqlError);
    // A loop whose start equals its end is rejected with the same error type.
    EXPECT_THROW(store.addLoop(id, 5.0, 5.0, ""), SqlError); // empty loop
}

// Produces `points` envelope values per band at 150 per second. For example, 1500 points gives a
// duration of 10.0 s. Low follows |sin(i*0.01)| within 0..1. Mid is a sawtooth of period 97 that
// peaks at 96/97*0.3, about 0.297. High stays at zero.
StoredAnalysis someAnalysis(std::int64_t points) {
    StoredAnalysis a;
    a.count = points;
    for (std::int64_t i = 0; i < points; ++i) {
        a.low.push_back(static_cast<float>(std::abs(std::sin(i * 0.01))));
        a.mid.push_back(static_cast<float>(i % 97) / 97.0f * 0.3f);
        a.high.push_back(0);
    }
    a.ovLow.assign(720, 0.5f);
    a.ovMid.assign(720, 0.25f);
    a.ovHigh.assign(720, 0.0f);
    a.duration = static_cast<double>(points) / 150.0;
    // Tempo and first beat carry many digits, so any rounding in storage would fail the exact
    // comparisons.
    a.bpm = 123.45678;
    a.firstBeat = 0.123456789;
    a.gain = 1.37f;
    return a;
}

TEST(AnalysisCache, BlobRoundTripKeepsTempoExactAndEnvelopesWithinAStep) {
    const auto a = someAnalysis(150 * 60);
    const auto blob = AnalysisBlob::encode(a);
    // For 9000 points the bound is 9000*3*4/2 + 8192 = 62192 bytes. Three raw float bands would
    // take 108000 bytes, so the encoding must at least halve the envelope payload.
    EXPECT_LT(blob.size(), a.low.size() * 3 * sizeof(float) / 2 + 8192);
    const auto b = AnalysisBlob::decode(blob);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->count, a.count);
    // Tempo, first beat, gain and duration are compared exactly, while the envelopes only need to
    // come back within a step.
    EXPECT_EQ(b->bpm, a.bpm);
    EXPECT_EQ(b->firstBeat, a.firstBeat);
    EXPECT_EQ(b->gain, a.gain);
    EXPECT_EQ(b->duration, a.duration);
    ASSERT_EQ(b->low.size(), a.low.size());
    for (std::size_t i = 0; i < a.low.size(); ++i) {
        // The tolerance follows each band's peak: 1.0 for low and 0.3 for mid, matching how
        // someAnalysis fills them.
        ASSERT_NEAR(b->low[i], a.low[i], AnalysisBlob::quantisationStep(1.0f)) << i;
        ASSERT_NEAR(b->mid[i], a.mid[i], AnalysisBlob::quantisationStep(0.3f)) << i;
        // An all-zero band must decode to exactly zero, not merely to something near it.
        ASSERT_EQ(b->high[i], 0.0f);
    }
    EXPECT_EQ(b->ovLow, a.ovLow);
}

TEST(AnalysisCache, DamagedOrForeignBlobsAreRefused) {
    const auto blob = AnalysisBlob::encode(someAnalysis(300));
    // std::span views the first `cut` bytes without copying. Every prefix, from empty to one byte
    // short, must be refused.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{20}, blob.size() / 2, blob.size() - 1}) {
        EXPECT_FALSE(AnalysisBlob::decode(std::span(blob.data(), cut))) << cut;
    }
    auto foreign = blob;
    foreign[0] = 'X';
    EXPECT_FALSE(AnalysisBlob::decode(foreign));
    auto longer = blob;
    longer.push_back(0);
    // One extra trailing byte is also refused, so decode demands an exact length and not just a
    // long enough one.
    EXPECT_FALSE(AnalysisBlob::decode(longer));
}

TEST(AnalysisCache, StoredAnalysisLoadsBackAsAWholeWaveformAndANewAnalyserInvalidatesIt) {
    TempFolder dir;
    std::int64_t id = 0;
    {
        auto store = test::openStore(dir / "library.db");
        id = store.addTrack("/music/a.flac", 1000, 1, tags("A", "B"));
        // The analysis is stored under kAnalyzerVersion; the lookups below show that this version
        // keys the cached result.
        store.storeAnalysis(id, kAnalyzerVersion, someAnalysis(1500));
    }
    auto store = test::openStore(dir / "library.db");
    const auto stored = store.analysis(id, kAnalyzerVersion);
    ASSERT_TRUE(stored);
    const auto wave = toWaveform(*stored);
    // Equal analysed and duration values mean the stored analysis covers the whole track.
    EXPECT_EQ(wave->analysed, wave->duration);
    EXPECT_EQ(wave->bpm, 123.45678);
    EXPECT_EQ(store.track(id)->bpm, 123.45678); // the tempo column fills in from the analysis
    EXPECT_TRUE(store.track(id)->analysed);
    // A different analyser version finds nothing, and unanalysed for that version lists the track
    // again. pending[0].first is its track id.
    EXPECT_FALSE(store.analysis(id, kAnalyzerVersion + 1));
    const auto pending = store.unanalysed(kAnalyzerVersion + 1, 10);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, id);
    // At the stored version, nothing is pending.
    EXPECT_TRUE(store.unanalysed(kAnalyzerVersion, 10).empty());
}

class Browsing : public ::testing::Test {
protected:
    // Windowlicker has no tempo and Café del Mar has an empty key; these are the unknown values
    // that the sort test expects to see last.
    void SetUp() override {
        struct Row {
            const char* title;
            const char* artist;
            std::optional<double> bpm;
            double duration;
            const char* key;
        } rows[] = {
            {"Blue Monday", "New Order", 130.0, 448, "Dm"},
            {"Around the World", "Daft Punk", 121.0, 429, "Em"},
            {"Café del Mar", "Energy 52", 133.0, 580, ""},
            {"Windowlicker", "Aphex Twin", std::nullopt, 367, "Am"},
            {"One More Time", "Daft Punk", 122.5, 320, "F#m"},
        };
        for (const auto& r : rows) {
            FileTags t = tags(r.title, r.artist);
            t.bpm = r.bpm;
            t.duration = r.duration;
            t.key = r.key;
            // ids follows row order, so ids[0] is Blue Monday and ids[4] is One More Time.
            ids.push_back(store.addTrack(std::string("/music/") + r.title + ".mp3", 1, 1, t));
        }
    }
    std::vector<std::string> titles(const SearchQuery& q) {
        std::vector<std::string> out;
        for (const auto& r : store.search(q)) out.push_back(r.title);
        return out;
    }
    // dir is declared before store, so the folder exists when the store opens and outlives it on
    // destruction.
    TempFolder dir;
    LibraryStore store = test::openStore(dir / "library.db");
    std::vector<std::int64_t> ids;
};

TEST_F(Browsing, SearchMatchesWordBeginningsInAnyFieldWhileTyping) {
    struct Case {
        const char* typed;
        std::vector<std::string> expected; // sorted by artist, then title
    } cases[] = {
        {"", {"Windowlicker", "Around the World", "One More Time", "Café del Mar", "Blue Monday"}},
        {"d", {"Around the World", "One More Time", "Café del Mar"}},
        {"daft", {"Around the World", "One More Time"}},
        {"daft o", {"One More Time"}},
        {"cafe", {"Café del Mar"}},        // accents fold
        {"MONDAY", {"Blue Monday"}},       // case folds
        {"\"blue", {"Blue Monday"}},       // a typed quote is no syntax
        {"order blue", {"Blue Monday"}},   // words in any order and field
        {"xyz", {}},
        // Whatever else is typed is words, never query syntax.
        {"-", {}}, {"*", {}}, {"(", {}}, {"AND", {}}, {"title:blue", {}}, {"NEAR(blue", {}},
        {"blue OR", {"Blue Monday"}}, /* "or" begins "Order" */ {"^blue", {"Blue Monday"}}, {"dAfT  pUnK ", {"Around the World", "One More Time"}},
    };
    // Each case sets only the text, so the default artist-then-title order applies.
    for (const auto& c : cases) {
        SearchQuery q;
        q.text = c.typed;
        EXPECT_EQ(titles(q), c.expected) << c.typed;
    }
}

TEST_F(Browsing, SortsByEveryColumnWithUnknownValuesLast) {
    struct Case {
        SortColumn column;
        bool descending;
        std::vector<std::string> expected;
    } cases[] = {
        {SortColumn::title, false, {"Around the World", "Blue Monday", "Café del Mar", "One More Time", "Windowlicker"}},
        {SortColumn::bpm, false, {"Around the World", "One More Time", "Blue Monday", "Café del Mar", "Windowlicker"}},
        {SortColumn::bpm, true, {"Café del Mar", "Blue Monday", "One More Time", "Around the World", "Windowlicker"}},
        {SortColumn::duration, true, {"Café del Mar", "Blue Monday", "Around the World", "Windowlicker", "One More Time"}},
        {SortColumn::key, false, {"Windowlicker", "Blue Monday", "Around the World", "One More Time", "Café del Mar"}},
        {SortColumn::dateAdded, false, {"Blue Monday", "Around the World", "Café del Mar", "Windowlicker", "One More Time"}},
    };
    for (const auto& c : cases) {
        SearchQuery q;
        q.sort = c.column;
        q.descending = c.descending;
        EXPECT_EQ(titles(q), c.expected) << static_cast<int>(c.column) << c.descending;
    }
}

TEST_F(Browsing, CratesAndThisSessionsHistory) {
    const auto crate = store.createCrate("Warm-up");
    store.addToCrate(crate, ids[3]);
    store.addToCrate(crate, ids[1]);
    // Adding the same track twice still lists it once in the crate.
    store.addToCrate(crate, ids[1]);
    SearchQuery inCrate;
    inCrate.crate = crate;
    inCrate.sort = SortColumn::title;
    EXPECT_EQ(titles(inCrate), (std::vector<std::string>{"Around the World", "Windowlicker"}));
    store.removeFromCrate(crate, ids[3]);
    ASSERT_EQ(store.crates().size(), 1u);
    EXPECT_EQ(store.crates()[0].trackCount, 1);
    // A second crate with the same name throws SqlError.
    EXPECT_THROW(store.createCrate("Warm-up"), SqlError);

    store.markPlayed(ids[2], 0, 1000);
    store.markPlayed(ids[0], 1, 1000);
    // Café del Mar is played twice but appears once in the history.
    store.markPlayed(ids[2], 0, 1000);
    SearchQuery history;
    history.sessionHistory = true;
    EXPECT_EQ(titles(history), (std::vector<std::string>{"Café del Mar", "Blue Monday"}));
    EXPECT_EQ(store.track(ids[2])->lastPlayed, 1000);
    SearchQuery byPlayed;
    byPlayed.sort = SortColumn::lastPlayed;
    // Tracks never played are still listed when sorting by last played.
    EXPECT_EQ(titles(byPlayed).size(), 5u);
    EXPECT_EQ(titles(byPlayed).back(), "One More Time");

    // A new session (the store opened again) starts an empty history.
    LibraryStore again = test::openStore(dir / "library.db");
    // A second store on the same file starts with an empty session history, so the history belongs
    // to the store instance and not to the file.
    EXPECT_TRUE(again.search(history).empty());
}

} // namespace
} // namespace padloom::library

namespace padloom::library {
namespace {

TEST(AudioFileTypesTest, AudioByTheMimeGlobsAndFfmpeg) {
    test::TempFolder share;
    std::filesystem::create_directories(share / "mime");
    // Each line has the form weight:type:glob. Only audio/ types count, and .ogg is listed as both
    // audio and video.
    std::ofstream(share / "mime/globs2") << "# comment\n50:audio/mpeg:*.mp3\n50:audio/ogg:*.ogg\n"
                                            "50:video/ogg:*.ogg\n50:image/jpeg:*.jpg\n50:text/plain:*.txt\n"
                                            "50:audio/x-mod:*.MOD\n50:audio/x-weird:*.[ab]x\n";
    // The constructor takes data folders and reads mime/globs2 below each one, which is where the
    // test writes the file.
    AudioFileTypes types({share.path()});
    struct Case {
        const char* name;
        bool audio;
    } cases[] = {{"a.mp3", true},  {"a.MP3", true},   {"a.ogg", true},  {"cover.jpg", false},
                 {"notes.txt", false}, {"a.wav", false}, // not in this database
                 {"a.mod", true},  {"noext", false},  {".mp3", false}};
    // "a.MP3" and "a.mod" match "*.mp3" and "*.MOD", so glob matching ignores case. ".mp3" alone,
    // with nothing before the extension, is not audio.
    for (const auto& c : cases) EXPECT_EQ(types.isAudio(c.name), c.audio) << c.name;
    // Without any MIME database, what FFmpeg reads counts.
    AudioFileTypes none({share / "nowhere"});
    // wav is not in the test database, yet it counts once no database is found.
    EXPECT_TRUE(none.isAudio("a.wav"));
    EXPECT_FALSE(none.isAudio("a.doesnotexist"));
}

} // namespace
} // namespace padloom::library
