#include "library/AnalysisBlob.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace padloom::library::AnalysisBlob {
namespace {

static_assert(std::endian::native == std::endian::little, "the blob is written in host order");

constexpr std::array<char, 4> kMagic{'P', 'L', 'A', 'N'};
constexpr std::uint32_t kFormat = 1;
constexpr float kLevels = 65535.0f;
// Guards against a damaged length field asking for gigabytes: 24 hours of band points.
constexpr std::int64_t kMaxPoints = 24LL * 3600 * 150;

class Writer {
public:
    template <typename T> void put(T value) {
        const auto at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
    void envelope(const std::vector<float>& values) {
        float peak = 0;
        for (float v : values) peak = std::max(peak, std::isfinite(v) ? v : 0.0f);
        put(peak);
        put(static_cast<std::uint32_t>(values.size()));
        for (float v : values) {
            const float q = peak > 0 && std::isfinite(v) ? std::clamp(v / peak, 0.0f, 1.0f) * kLevels : 0;
            put(static_cast<std::uint16_t>(std::lround(q)));
        }
    }
    std::vector<std::uint8_t> bytes;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : bytes(b) {}
    template <typename T> bool get(T& value) {
        if (bytes.size() - at < sizeof(T)) return false;
        std::memcpy(&value, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
    bool envelope(std::vector<float>& values) {
        float peak = 0;
        std::uint32_t n = 0;
        if (!get(peak) || !get(n) || n > kMaxPoints || (bytes.size() - at) / 2 < n) return false;
        values.resize(n);
        for (auto& v : values) {
            std::uint16_t q = 0;
            get(q);
            v = static_cast<float>(q) / kLevels * peak;
        }
        return true;
    }
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

} // namespace

std::vector<std::uint8_t> encode(const StoredAnalysis& a) {
    Writer w;
    for (char c : kMagic) w.put(c);
    w.put(kFormat);
    w.put(a.count);
    w.put(a.duration);
    w.put(a.bpm ? *a.bpm : std::numeric_limits<double>::quiet_NaN());
    w.put(a.firstBeat);
    w.put(a.gain);
    for (const auto* e : {&a.low, &a.mid, &a.high, &a.ovLow, &a.ovMid, &a.ovHigh}) w.envelope(*e);
    return std::move(w.bytes);
}

std::optional<StoredAnalysis> decode(std::span<const std::uint8_t> blob) {
    Reader r(blob);
    std::array<char, 4> magic{};
    for (char& c : magic)
        if (!r.get(c)) return std::nullopt;
    std::uint32_t format = 0;
    if (magic != kMagic || !r.get(format) || format != kFormat) return std::nullopt;
    StoredAnalysis a;
    double bpm = 0;
    if (!r.get(a.count) || !r.get(a.duration) || !r.get(bpm) || !r.get(a.firstBeat) || !r.get(a.gain))
        return std::nullopt;
    if (!std::isnan(bpm)) a.bpm = bpm;
    for (auto* e : {&a.low, &a.mid, &a.high, &a.ovLow, &a.ovMid, &a.ovHigh})
        if (!r.envelope(*e)) return std::nullopt;
    if (r.at != blob.size() || a.count < 0 || a.count > kMaxPoints) return std::nullopt;
    return a;
}

} // namespace padloom::library::AnalysisBlob
