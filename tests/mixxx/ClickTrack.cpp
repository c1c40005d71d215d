/*
 * Writes a PCM WAV file: a 44-byte RIFF header, then each frame computed in turn and written in
 * blocks of 4096 frames. Every sample is a 55 Hz sine at level 0.1, plus a sine at `pitch` during
 * the first 30 ms of each beat, decaying as exp(-60·phase). The sum is clamped to ±1, scaled by
 * 32000 and written as the same 16-bit value to both channels.
 */
#include "ClickTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <vector>

namespace padloom::test {
namespace {

constexpr double kRate = 44100;
constexpr double kClickSeconds = 0.03; // each click's length
constexpr double kClickDecay = 60;     // per second
constexpr double kClickLevel = 0.8;
constexpr double kBassHz = 55;
constexpr double kBassLevel = 0.1;
constexpr double kFullScale = 32000;

} // namespace

void writeClickTrack(const std::filesystem::path& path, double bpm, double pitch, double seconds) {
    // The frame count is truncated: 30 s gives 1,323,000 frames and 5,292,000 data bytes at 4
    // bytes per frame.
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size is the file length minus the 8 bytes of "RIFF" and this field: 36 header bytes
    // plus the data.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);                                // format block size
    u16(1);                                 // integer samples
    u16(2);                                 // channels
    u32(static_cast<std::uint32_t>(kRate)); // frames per second
    // Bytes per second: 44100 × 4 = 176400.
    u32(static_cast<std::uint32_t>(kRate) * 4);
    u16(4);  // bytes per frame
    u16(16); // bits per sample
    out.write("data", 4);
    u32(dataBytes);

    // At 120 BPM a beat is 0.5 s; fmod restarts the phase at every beat, so each click begins on
    // the beat.
    const double beat = 60.0 / bpm;
    std::vector<std::int16_t> block;
    block.reserve(2 * 4096);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / kRate;
        const double phase = std::fmod(t, beat);
        double v = kBassLevel * std::sin(2 * std::numbers::pi * kBassHz * t);
        if (phase < kClickSeconds)
            v += kClickLevel * std::sin(2 * std::numbers::pi * pitch * t) *
                 std::exp(-phase * kClickDecay);
        const auto s =
            static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * kFullScale));
        block.push_back(s);
        block.push_back(s);
        // Flushes when 2 × 4096 samples are queued, or at the last frame so the tail is written
        // too.
        if (block.size() == block.capacity() || i + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(std::int16_t)));
            block.clear();
        }
    }
}

} // namespace padloom::test
