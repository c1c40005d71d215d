#pragma once

#include "audio/TrackBuffer.h"
#include "tracks/LoadedTrack.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace padloom {

/// Decodes audio files whole into memory and names them. Failures throw TrackLoadError
/// (the file opened but gave no audio) or DecoderError (the decoding library's own message).
namespace TrackLoader {

/// Decodes the whole file into 32-bit float at its own rate; mono is duplicated, channels
/// past the second are dropped.
TrackBufferPtr decode(const std::filesystem::path& file);

/// Decodes, analyses and names a file. Synchronous: callers run it on a worker thread.
LoadedTrack load(const std::filesystem::path& file);

/// Decodes a file image held in memory, the same way as decode().
TrackBufferPtr decodeBytes(std::span<const std::uint8_t> bytes);

} // namespace TrackLoader
} // namespace padloom
