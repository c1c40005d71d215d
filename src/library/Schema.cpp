/*
 * Holds the library's SQL schema as one script per version and brings a database up to the newest
 * with migrate. The version 1 script keys tracks by path and indexes size with file name for
 * finding moved files. It mirrors five text columns of tracks into an FTS5 word table, which three
 * triggers keep in step on insert, delete and update. Tables that belong to a track cascade on its
 * deletion, while history rows keep a plain reference to their session. A new searchable column
 * needs both the word table and the triggers changed.
 */
#include "library/Schema.h"

#include "library/Sqlite.h"

#include <array>
#include <string>

namespace padloom::library::Schema {
namespace {

// Version 1. Tracks are keyed by path; size, modification time and file name find a moved
// file again. Nothing that belongs to a track (cues, analysis, crates, history) is deleted
// when its file goes: the track is only marked missing.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE folders(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE
);
CREATE TABLE tracks(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  file_name TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  mtime_ns INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  artist TEXT NOT NULL DEFAULT '',
  album TEXT NOT NULL DEFAULT '',
  genre TEXT NOT NULL DEFAULT '',
  duration REAL NOT NULL DEFAULT 0,
  bpm REAL,
  musical_key TEXT NOT NULL DEFAULT '',
  date_added INTEGER NOT NULL,
  last_played INTEGER,
  play_count INTEGER NOT NULL DEFAULT 0,
  missing INTEGER NOT NULL DEFAULT 0,
  scan_mark INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX tracks_moved ON tracks(size, file_name);
CREATE INDEX tracks_title ON tracks(title COLLATE NOCASE);
CREATE INDEX tracks_artist ON tracks(artist COLLATE NOCASE, title COLLATE NOCASE);
CREATE INDEX tracks_duration ON tracks(duration);
CREATE INDEX tracks_added ON tracks(date_added);
-- Columns that may be empty sort those rows last in either direction: one index each way.
CREATE INDEX tracks_bpm_up ON tracks(bpm IS NULL, bpm);
CREATE INDEX tracks_bpm_down ON tracks(NOT bpm IS NULL, bpm);
CREATE INDEX tracks_key_up ON tracks(musical_key = '', musical_key);
CREATE INDEX tracks_key_down ON tracks(NOT musical_key = '', musical_key);
CREATE INDEX tracks_played_up ON tracks(last_played IS NULL, last_played);
CREATE INDEX tracks_played_down ON tracks(NOT last_played IS NULL, last_played);

CREATE VIRTUAL TABLE track_words USING fts5(
  title, artist, album, genre, file_name,
  content='tracks', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');
CREATE TRIGGER tracks_words_insert AFTER INSERT ON tracks BEGIN
  INSERT INTO track_words(rowid, title, artist, album, genre, file_name)
  VALUES (new.id, new.title, new.artist, new.album, new.genre, new.file_name);
END;
CREATE TRIGGER tracks_words_delete AFTER DELETE ON tracks BEGIN
  INSERT INTO track_words(track_words, rowid, title, artist, album, genre, file_name)
  VALUES ('delete', old.id, old.title, old.artist, old.album, old.genre, old.file_name);
END;
CREATE TRIGGER tracks_words_update AFTER UPDATE OF title, artist, album, genre, file_name ON tracks BEGIN
  INSERT INTO track_words(track_words, rowid, title, artist, album, genre, file_name)
  VALUES ('delete', old.id, old.title, old.artist, old.album, old.genre, old.file_name);
  INSERT INTO track_words(rowid, title, artist, album, genre, file_name)
  VALUES (new.id, new.title, new.artist, new.album, new.genre, new.file_name);
END;

CREATE TABLE analysis(
  track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
  analyzer_version INTEGER NOT NULL,
  data BLOB NOT NULL
);
CREATE TABLE track_memory(
  track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
  cue_point REAL,
  beat_offset REAL NOT NULL DEFAULT 0
);
CREATE TABLE hot_cues(
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  slot INTEGER NOT NULL CHECK (slot BETWEEN 0 AND 3),
  position REAL NOT NULL,
  colour INTEGER NOT NULL,
  PRIMARY KEY (track_id, slot)
);
CREATE TABLE loops(
  id INTEGER PRIMARY KEY,
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  start REAL NOT NULL,
  end REAL NOT NULL CHECK (end > start),
  name TEXT NOT NULL DEFAULT ''
);
CREATE INDEX loops_track ON loops(track_id);
CREATE TABLE crates(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE crate_tracks(
  crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE,
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  PRIMARY KEY (crate_id, track_id)
);
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL
);
CREATE TABLE history(
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  played_at INTEGER NOT NULL,
  deck INTEGER NOT NULL
);
CREATE INDEX history_session ON history(session_id, played_at);
)sql";

// Entry v is the script that takes a database from user_version v to v+1, so kVersion1 at index 0
// builds version 1 from an empty database.
constexpr std::array<const char*, kVersion> kMigrations{kVersion1};

} // namespace

void migrate(Connection& db) {
    // SQLite reports 0 for a database that never set it, so a new file runs every script.
    const auto current = db.scalar("PRAGMA user_version");
    // A newer schema is refused rather than opened, with 0 as the error code.
    if (current > kVersion)
        throw SqlError("the library was written by a newer Padloom (schema " +
                           std::to_string(current) + ", this one knows " +
                           std::to_string(kVersion) + ")",
                       0);
    // An up-to-date library opens no transaction at all.
    if (current == kVersion) return;
    // The scripts and the new version number are committed together in this one transaction.
    Transaction t(db);
    // Example: from 0 with kVersion 1, only kMigrations[0] runs.
    for (auto v = current; v < kVersion; ++v)
        db.exec(kMigrations[static_cast<std::size_t>(v)]);
    db.exec("PRAGMA user_version = " + std::to_string(kVersion));
    t.commit();
}

} // namespace padloom::library::Schema
