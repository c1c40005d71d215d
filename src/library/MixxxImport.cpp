/*
 * Copies tracks, tempos, keys, cues, loops and crates from another program's SQLite library,
 * opened read-only, into the LibraryStore. All source track rows are read into memory first. Then,
 * in one store transaction, each is matched to our track by path or added, which fills maps from
 * the source id to our id and to the track's sample rate. Cue rows and crate memberships go
 * through those maps, so those of tracks that were not read are dropped. Source positions count
 * samples of both channels and become seconds by each track's rate.
 */
#include "library/MixxxImport.h"

#include "library/LibraryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <map>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

// Mixxx's cue types (mixxx::CueType) and its marker for a cue that is no hot cue.
constexpr int kMixxxHotCue = 1;
constexpr int kMixxxMainCue = 2;
constexpr int kMixxxLoop = 4;
// A row of the hot-cue type that carries this slot matches none of the branches below and is
// ignored.
constexpr int kMixxxNoHotCue = -1;
// Mixxx's positions count samples of both channels.
constexpr double kMixxxChannels = 2;

struct MixxxTrack {
    std::int64_t mixxxId = 0;
    std::string path;
    std::int64_t fileSize = 0;
    FileTags tags;
    double sampleRate = 0;
    std::optional<double> cuePoint; ///< samples
};

// Example: 441000 at 44100 Hz gives 441000 / (2 × 44100) = 5 s. A rate of zero or less gives 0.
double seconds(double samples, double rate) { return rate > 0 ? samples / (kMixxxChannels * rate) : 0; }

std::int64_t trackFor(LibraryStore& store, const MixxxTrack& t) {
    if (const auto id = store.trackIdForPath(t.path)) {
        // A path already in the library keeps its own title and tags. The tempo is replaced only
        // when the source has one, and the key is filled only where ours is empty.
        if (t.tags.bpm)
            Statement(store.db(), "UPDATE tracks SET bpm = ?2 WHERE id = ?1").bind(1, *id).bind(2, t.tags.bpm).run();
        if (!t.tags.key.empty())
            Statement(store.db(), "UPDATE tracks SET musical_key = ?2 WHERE id = ?1 AND musical_key = ''")
                .bind(1, *id).bind(2, t.tags.key).run();
        return *id;
    }
    // The file's own time when it is there; a next scan then sees it unchanged. A file Mixxx
    // knew but that is gone is listed as missing, with its cues, until found again.
    struct stat st {};
    const bool present = ::stat(t.path.c_str(), &st) == 0;
    // The size comes from disk when the file exists, else from the source row. A missing file gets
    // time 0, so if it reappears a scan sees it as changed and reads it again.
    const auto id = store.addTrack(t.path, present ? static_cast<std::int64_t>(st.st_size) : t.fileSize,
                                   present ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec : 0,
                                   t.tags);
    if (!present) Statement(store.db(), "UPDATE tracks SET missing = 1 WHERE id = ?1").bind(1, id).run();
    return id;
}

} // namespace

fs::path mixxxDatabaseFile(const fs::path& home) { return home / ".mixxx" / "mixxxdb.sqlite"; }

MixxxImportReport importMixxxLibrary(LibraryStore& store, const fs::path& mixxxDb) {
    if (!fs::exists(mixxxDb)) throw SqlError("there is no Mixxx library at " + mixxxDb.string(), SQLITE_CANTOPEN);
    Connection mixxx("file:" + mixxxDb.string() + "?mode=ro", SQLITE_OPEN_READONLY);
    sqlite3_busy_timeout(mixxx.handle(), 2000);
    MixxxImportReport report;

    std::vector<MixxxTrack> tracks;
    Statement rows(mixxx, "SELECT l.id, tl.location, tl.filesize, l.title, l.artist, l.album, l.genre, "
                          "l.duration, l.bpm, l.key, l.samplerate, l.cuepoint FROM library l "
                          "JOIN track_locations tl ON tl.id = l.location "
                          "WHERE l.mixxx_deleted = 0 AND tl.location IS NOT NULL");
    while (rows.step()) {
        MixxxTrack t;
        t.mixxxId = rows.integer(0);
        t.path = rows.text(1);
        t.fileSize = rows.integer(2);
        // An empty title falls back to the file's stem, e.g. /m/a/Song.mp3 gives Song.
        t.tags.title = rows.text(3).empty() ? fs::path(t.path).stem().string() : rows.text(3);
        t.tags.artist = rows.text(4);
        t.tags.album = rows.text(5);
        t.tags.genre = rows.text(6);
        t.tags.duration = rows.real(7);
        if (rows.real(8) > 0) t.tags.bpm = rows.real(8);
        t.tags.key = rows.text(9);
        t.sampleRate = rows.real(10);
        if (!rows.isNull(11) && rows.real(11) > 0) t.cuePoint = rows.real(11);
        tracks.push_back(std::move(t));
    }

    Transaction transaction(store.db());
    std::map<std::int64_t, std::int64_t> ours; // Mixxx's track id → ours
    std::map<std::int64_t, double> rates;
    for (const auto& t : tracks) {
        const auto id = trackFor(store, t);
        ours[t.mixxxId] = id;
        rates[t.mixxxId] = t.sampleRate;
        ++report.tracks;
        if (t.tags.bpm) ++report.withBpm;
        if (t.cuePoint) {
            // The library row's cue point is set here, before any cue rows are read, so a main-cue
            // row further down only fills tracks that still lack one.
            store.setCuePoint(id, seconds(*t.cuePoint, t.sampleRate));
            ++report.cuePoints;
        }
    }

    Statement cues(mixxx, "SELECT track_id, type, position, length, hotcue, label, color FROM cues "
                          "WHERE position >= 0 ORDER BY track_id, hotcue");
    while (cues.step()) {
        const auto found = ours.find(cues.integer(0));
        if (found == ours.end()) continue;
        const double rate = rates[cues.integer(0)];
        const auto type = cues.integer(1);
        const double at = seconds(cues.real(2), rate);
        const auto slot = cues.integer(4);
        if (type == kMixxxHotCue && slot != kMixxxNoHotCue) {
            // Slots 4 and up have no place in hot_cues, whose CHECK allows 0 to 3, so they are
            // only counted.
            if (slot >= kHotCueCount) {
                ++report.hotCuesBeyondFour;
                continue;
            }
            store.setHotCue(found->second, static_cast<int>(slot),
                            HotCue{at, static_cast<std::uint32_t>(cues.integer(6)) & 0xffffffu});
            ++report.hotCues;
        } else if (type == kMixxxMainCue && !store.memory(found->second).cuePoint) {
            store.setCuePoint(found->second, at);
            ++report.cuePoints;
        } else if (type == kMixxxLoop && cues.real(3) > 0) {
            const double end = seconds(cues.real(2) + cues.real(3), rate);
            // A loop already stored within 1e-6 s at both ends is not added again, so importing
            // twice does not double loops.
            Statement same(store.db(), "SELECT 1 FROM loops WHERE track_id = ?1 AND abs(start - ?2) < 1e-6 AND abs(end - ?3) < 1e-6");
            same.bind(1, found->second).bind(2, at).bind(3, end);
            if (!same.step()) {
                store.addLoop(found->second, at, end, cues.text(5));
                ++report.loops;
            }
        }
    }

    Statement crates(mixxx, "SELECT id, name FROM crates ORDER BY id");
    while (crates.step()) {
        const std::string name = crates.text(1);
        Statement existing(store.db(), "SELECT id FROM crates WHERE name = ?1");
        existing.bind(1, name);
        // Crates are merged by name: a source crate whose name we already have fills that crate,
        // and report.crates counts it as well.
        const auto crate = existing.step() ? existing.integer(0) : store.createCrate(name);
        Statement members(mixxx, "SELECT track_id FROM crate_tracks WHERE crate_id = ?1");
        members.bind(1, crates.integer(0));
        while (members.step())
            if (const auto found = ours.find(members.integer(0)); found != ours.end())
                store.addToCrate(crate, found->second);
        ++report.crates;
    }
    transaction.commit();
    return report;
}

} // namespace padloom::library
