#pragma once

#include <filesystem>

namespace padloom::test {

/// Writes a 16-bit stereo WAV of clicks at `bpm` (a decaying tone of `pitch` Hz at every beat)
/// over a quiet bass tone: easy for a beat tracker, `seconds` long at 44100 Hz.
void writeClickTrack(const std::filesystem::path& path, double bpm, double pitch, double seconds);

} // namespace padloom::test
