#pragma once
// Reads a recording back through libsndfile, as integers at the file's own depth, and turns
// a rendered float master into the integers a correct encoding holds.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace padloom::test {

/// A decoded recording.
struct Decoded {
    bool ok = false;
    std::string error;
    int rate = 0, channels = 0, bits = 0;
    std::vector<std::int32_t> samples; ///< interleaved, at the file's depth (±2^(bits−1))
    std::string title, date;
    std::int64_t headerFrames = 0;     ///< the frame count the header states
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

/// Decodes every frame libsndfile can read from `path`.
inline Decoded decodeRecording(const std::filesystem::path& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        d.error = sf_strerror(nullptr);
        return d;
    }
    d.rate = info.samplerate;
    d.channels = info.channels;
    d.headerFrames = info.frames;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    d.bits = sub == SF_FORMAT_PCM_16 ? 16 : 24;
    if (const char* t = sf_get_string(f, SF_STR_TITLE)) d.title = t;
    if (const char* t = sf_get_string(f, SF_STR_DATE)) d.date = t;
    std::vector<int> piece(4096 * static_cast<std::size_t>(info.channels));
    for (;;) {
        const sf_count_t n = sf_readf_int(f, piece.data(), 4096);
        if (n <= 0) break;
        // libsndfile hands integers left-aligned in 32 bits.
        for (sf_count_t i = 0; i < n * info.channels; ++i)
            d.samples.push_back(piece[static_cast<std::size_t>(i)] >> (32 - d.bits));
    }
    sf_close(f);
    d.ok = true;
    return d;
}

/// The integer a `bits`-deep encoding of float sample `x` should hold: full scale is
/// 2^(bits−1), as decoders divide by, rounded to nearest and clamped to the range.
inline std::int64_t expectedSample(float x, int bits) {
    const double full = std::ldexp(1.0, bits - 1);
    const auto v = static_cast<std::int64_t>(std::lrint(static_cast<double>(x) * full));
    return std::clamp<std::int64_t>(v, static_cast<std::int64_t>(-full), static_cast<std::int64_t>(full) - 1);
}

} // namespace padloom::test
