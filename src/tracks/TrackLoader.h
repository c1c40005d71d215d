#pragma once

#include "dsp/TrackBuffer.h"
#include "tracks/LoadProgress.h"
#include "tracks/LoadedTrack.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace padloom {

/// Decodes audio files whole into memory and names them. Failures throw TrackLoadError
/// (the file opened but gave no audio), TrackTooLargeError (its samples would not fit the
/// memory budget), NotAFileError (a pipe or device) or DecoderError (the decoding library's
/// own message). A file that ends early loads with what decoded and says so.
namespace TrackLoader {

/// How a decode went: pieces decoded at once, and how many had to be decoded again because
/// a packet gave other than its predicted sample count.
struct DecodeReport {
    int segments = 0;
    int retried = 0;
    /// Seconds decoded when the file ended early (cut or damaged), short of its announced length.
    std::optional<double> damagedAfter{};
};

/// Decodes the whole file into 32-bit float at its own rate; mono is duplicated, channels
/// past the second are dropped. MP3, FLAC and PCM decode in `segments` pieces at once (0: one
/// per core this process may run on, for files over a minute); the samples are the same for
/// any number.
TrackBufferPtr decode(const std::filesystem::path& file, int segments = 0, DecodeReport* report = nullptr);

/// Decodes, analyses and names a file. Synchronous: callers run it on a worker thread.
LoadedTrack load(const std::filesystem::path& file);

/// The same, reporting as it goes: the track is handed to `progress.playable` once its first
/// second is decoded, while decoding and analysis go on; returns the finished track.
LoadedTrack load(const std::filesystem::path& file, const LoadProgress& progress);

/// Decodes a file image held in memory, the same way as decode().
TrackBufferPtr decodeBytes(std::span<const std::uint8_t> bytes);

/// Whether the decoding library has a reader for files with this extension (lower case, no
/// dot): one that lists the extension, or one of the formats recognised by their contents
/// alone (WAV, AIFF, CAF, Ogg, WavPack). Playlists and MIDI files have none.
bool opensExtension(std::string_view extension);

} // namespace TrackLoader
} // namespace padloom
