// The sample converter: every sample format a decoder gives, planar and interleaved, mono and many channels, to float; and the cleaning of non-finite samples.
#include "tracks/SampleConverter.h"

#include "tracks/TrackLoadError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace padloom {
namespace {

struct FrameFree {
    // av_frame_free takes the address of the pointer, so the deleter frees through its own copy.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A frame of `format` holding sample i of channel ch at values[ch][i].
template <class T>
FramePtr makeFrame(AVSampleFormat format, const std::vector<std::vector<T>>& values) {
    FramePtr frame(av_frame_alloc());
    const int channels = static_cast<int>(values.size());
    frame->format = format;
    // The channel count comes from values.size(), with the default layout for that count;
    // nb_samples is taken from the first channel.
    frame->nb_samples = static_cast<int>(values[0].size());
    av_channel_layout_default(&frame->ch_layout, channels);
    // A failed allocation is only recorded here; the test carries on with the frame.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frame->nb_samples; ++i) {
            const T v = values[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
            // Planar formats keep each channel in its own plane; interleaved ones put sample i of
            // channel ch at i × channels + ch in the single plane.
            T* at = planar ? reinterpret_cast<T*>(frame->extended_data[ch]) + i
                           : reinterpret_cast<T*>(frame->data[0]) + i * channels + ch;
            std::memcpy(at, &v, sizeof v);
        }
    return frame;
}

struct Expected {
    std::vector<float> left;
    std::vector<float> right;
};

// Each converter is new, and only want.left.size() samples of each side are compared.
void expectConverted(const char* name, const AVFrame& frame, const Expected& want) {
    SampleConverter converter;
    const auto [l, r] = converter.convert(&frame);
    for (std::size_t i = 0; i < want.left.size(); ++i) {
        EXPECT_FLOAT_EQ(l[i], want.left[i]) << name << ", left " << i;
        EXPECT_FLOAT_EQ(r[i], want.right[i]) << name << ", right " << i;
    }
}

// Full scale, half scale and silence in each integer format land where the library's own
// resampler puts them: the most negative value at −1, the most positive just below 1.
TEST(SampleConverterTest, EveryFormatScalesAsTheLibraryDoes) {
    // u8 centres on 128 and scales by 1/128: 0 → −1, 192 → 0.5, 64 → −0.5, 255 → 127/128.
    const Expected ints{{-1.0f, 0.5f, 0.0f}, {0.0f, -0.5f, 1.0f - 1.0f / 128}};
    expectConverted("u8", *makeFrame<std::uint8_t>(AV_SAMPLE_FMT_U8, {{0, 192, 128}, {128, 64, 255}}), ints);
    expectConverted("u8 planar", *makeFrame<std::uint8_t>(AV_SAMPLE_FMT_U8P, {{0, 192, 128}, {128, 64, 255}}), ints);
    // s16 scales by 1/32768, so 32767 lands just under 1.
    const Expected s16{{-1.0f, 0.5f, 0.0f}, {0.0f, -0.5f, 1.0f - 1.0f / 32768}};
    expectConverted("s16", *makeFrame<std::int16_t>(AV_SAMPLE_FMT_S16, {{-32768, 16384, 0}, {0, -16384, 32767}}),
                    s16);
    expectConverted("s16 planar",
                    *makeFrame<std::int16_t>(AV_SAMPLE_FMT_S16P, {{-32768, 16384, 0}, {0, -16384, 32767}}), s16);
    const std::int32_t s32min = std::numeric_limits<std::int32_t>::min();
    // 0x7fffffff / 2^31 rounds to exactly 1.0f in float, so the s32 maximum is expected at 1.
    const Expected s32{{-1.0f, 0.5f, 0.0f}, {0.0f, -0.5f, 1.0f}};
    expectConverted("s32", *makeFrame<std::int32_t>(AV_SAMPLE_FMT_S32, {{s32min, 1 << 30, 0}, {0, -(1 << 30), 0x7fffffff}}),
                    s32);
    expectConverted("s32 planar",
                    *makeFrame<std::int32_t>(AV_SAMPLE_FMT_S32P, {{s32min, 1 << 30, 0}, {0, -(1 << 30), 0x7fffffff}}),
                    s32);
    const std::int64_t s64min = std::numeric_limits<std::int64_t>::min();
    expectConverted("s64",
                    *makeFrame<std::int64_t>(AV_SAMPLE_FMT_S64,
                                             {{s64min, std::int64_t{1} << 62, 0}, {0, -(std::int64_t{1} << 62), 0}}),
                    {{-1.0f, 0.5f, 0.0f}, {0.0f, -0.5f, 0.0f}});
    // Float input passes unscaled and unclipped: 3.0 stays 3.0. Doubles are narrowed to the same
    // values.
    const Expected floats{{-1.0f, 0.25f, 3.0f}, {0.125f, -0.75f, 0.0f}};
    expectConverted("float", *makeFrame<float>(AV_SAMPLE_FMT_FLT, {{-1.0f, 0.25f, 3.0f}, {0.125f, -0.75f, 0.0f}}),
                    floats);
    expectConverted("float planar",
                    *makeFrame<float>(AV_SAMPLE_FMT_FLTP, {{-1.0f, 0.25f, 3.0f}, {0.125f, -0.75f, 0.0f}}), floats);
    expectConverted("double", *makeFrame<double>(AV_SAMPLE_FMT_DBL, {{-1.0, 0.25, 3.0}, {0.125, -0.75, 0.0}}), floats);
    expectConverted("double planar",
                    *makeFrame<double>(AV_SAMPLE_FMT_DBLP, {{-1.0, 0.25, 3.0}, {0.125, -0.75, 0.0}}), floats);
}

TEST(SampleConverterTest, MonoGoesToBothSidesAndChannelsPastTheSecondAreDropped) {
    // A single channel is copied to both sides; with six or four channels only the first two are
    // kept (8192 / 32768 = 0.25).
    expectConverted("mono s16", *makeFrame<std::int16_t>(AV_SAMPLE_FMT_S16, {{16384, -8192}}),
                    {{0.5f, -0.25f}, {0.5f, -0.25f}});
    expectConverted("mono float planar", *makeFrame<float>(AV_SAMPLE_FMT_FLTP, {{0.5f, -0.25f}}),
                    {{0.5f, -0.25f}, {0.5f, -0.25f}});
    expectConverted("six s16 interleaved",
                    *makeFrame<std::int16_t>(AV_SAMPLE_FMT_S16, {{8192}, {-8192}, {16384}, {16384}, {16384}, {16384}}),
                    {{0.25f}, {-0.25f}});
    expectConverted("four double planar", *makeFrame<double>(AV_SAMPLE_FMT_DBLP, {{0.5}, {0.75}, {1.0}, {1.0}}),
                    {{0.5f}, {0.75f}});
}

TEST(SampleConverterTest, AFormatNoDecoderGivesIsRefusedAsUnreadable) {
    FramePtr frame(av_frame_alloc());
    // A frame with no sample format and no buffer must be refused as unreadable, not read.
    frame->format = AV_SAMPLE_FMT_NONE;
    frame->nb_samples = 4;
    av_channel_layout_default(&frame->ch_layout, 2);
    SampleConverter converter;
    try {
        converter.convert(frame.get());
        FAIL() << "no error";
    } catch (const TrackLoadError& e) {
        EXPECT_EQ(e.kind(), TrackLoadError::Kind::unreadable);
    }
}

TEST(SampleConverterTest, InfinitiesAndNotANumberBecomeSilenceAndEverythingElsePasses) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float most = std::numeric_limits<float>::max();
    // Denormals, the largest finite values, −0 and the out-of-range 3.0 all pass unchanged; only
    // infinities and NaN become 0.
    const std::vector<float> in = {0.5f, inf, -inf, nan, -nan, tiny, -most, most, -0.0f, 1e-30f, 3.0f};
    const std::vector<float> want = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, tiny, -most, most, -0.0f, 1e-30f, 3.0f};
    // Filled with 7 so any index left unwritten shows as a mismatch.
    std::vector<float> out(in.size(), 7.0f);
    copyFinite(out.data(), in.data(), static_cast<std::int64_t>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], want[i]) << i;
}

} // namespace
} // namespace padloom
