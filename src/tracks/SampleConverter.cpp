#include "tracks/SampleConverter.h"

#include "tracks/TrackLoadError.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <bit>

namespace padloom {
namespace {

template <class T, class ToFloat>
void copy(const AVFrame* frame, bool planar, int ch, float* dst, ToFloat toFloat) {
    const auto n = static_cast<std::size_t>(frame->nb_samples);
    if (planar) {
        const auto* src = reinterpret_cast<const T*>(frame->extended_data[ch]);
        for (std::size_t i = 0; i < n; ++i) dst[i] = toFloat(src[i]);
    } else {
        const auto stride = static_cast<std::size_t>(frame->ch_layout.nb_channels);
        const auto* src = reinterpret_cast<const T*>(frame->data[0]) + ch;
        for (std::size_t i = 0; i < n; ++i) dst[i] = toFloat(src[i * stride]);
    }
}

// The scalings are the library's own (its resampler converts the same way).
void convertChannel(const AVFrame* frame, AVSampleFormat format, int ch, float* dst) {
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        copy<std::uint8_t>(frame, planar, ch, dst, [](std::uint8_t v) { return (v - 0x80) * (1.0f / (1 << 7)); });
        return;
    case AV_SAMPLE_FMT_S16:
        copy<std::int16_t>(frame, planar, ch, dst, [](std::int16_t v) { return v * (1.0f / (1 << 15)); });
        return;
    case AV_SAMPLE_FMT_S32:
        copy<std::int32_t>(frame, planar, ch, dst, [](std::int32_t v) { return v * (1.0f / (1U << 31)); });
        return;
    case AV_SAMPLE_FMT_S64:
        copy<std::int64_t>(frame, planar, ch, dst, [](std::int64_t v) {
            return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
        });
        return;
    case AV_SAMPLE_FMT_FLT:
        copy<float>(frame, planar, ch, dst, [](float v) { return v; });
        return;
    case AV_SAMPLE_FMT_DBL:
        copy<double>(frame, planar, ch, dst, [](double v) { return static_cast<float>(v); });
        return;
    default:
        throw TrackLoadError(TrackLoadError::Kind::unreadable);
    }
}

} // namespace

std::pair<const float*, const float*> SampleConverter::convert(const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (format == AV_SAMPLE_FMT_FLTP) {
        const auto* l = reinterpret_cast<const float*>(frame->extended_data[0]);
        const auto* r = channels > 1 ? reinterpret_cast<const float*>(frame->extended_data[1]) : l;
        return {l, r};
    }
    const auto n = static_cast<std::size_t>(frame->nb_samples);
    left_.resize(n);
    right_.resize(n);
    convertChannel(frame, format, 0, left_.data());
    if (channels > 1) convertChannel(frame, format, 1, right_.data());
    return {left_.data(), channels > 1 ? right_.data() : left_.data()};
}

// The test is on the exponent bits so that the loop vectorises.
void copyFinite(float* dst, const float* src, std::int64_t n) {
    constexpr std::uint32_t kExponent = 0x7f800000u;
    for (std::int64_t i = 0; i < n; ++i) {
        const float v = src[i];
        dst[i] = (std::bit_cast<std::uint32_t>(v) & kExponent) == kExponent ? 0.0f : v;
    }
}

} // namespace padloom
