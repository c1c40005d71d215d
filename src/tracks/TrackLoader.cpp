#include "tracks/TrackLoader.h"

#include "tracks/Analyzer.h"
#include "tracks/TrackAssembler.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackTags.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace padloom::TrackLoader {
namespace {

using TagItems = std::vector<std::pair<std::string, std::string>>;

// The announced length is only an estimate (and can be a lie), so the first reservation is
// limited by the input's size: no sensible codec delivers more than 16 frames per byte
// (Opus at 24 kbit/s is 16; MP3 at 128 kbit/s under 3). Longer output still loads; it
// only takes the assembler's overflow path.
constexpr double kMaxReservedFramesPerByte = 16;
constexpr double kReserveSlackSeconds = 2; // estimates are often a few frames short
constexpr int kMemoryIoBufferBytes = 32768;

[[noreturn]] void throwAv(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "Unknown error %d", code);
    throw DecoderError(text, code);
}

void quietLibraryLog() {
    // Every failure reaches the caller as an exception; the library's own log lines would
    // only litter standard error.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

void collectTags(const AVDictionary* dict, TagItems& items) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        items.emplace_back(e->key ? e->key : "", e->value ? e->value : "");
}

std::int64_t reserveFrames(const AVFormatContext* fmt, const AVStream* stream, double rate) {
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        seconds = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    double frames = (seconds + kReserveSlackSeconds) * rate;
    const std::int64_t bytes = fmt->pb ? avio_size(fmt->pb) : -1;
    const double limit =
        static_cast<double>(std::max<std::int64_t>(bytes, 0)) * kMaxReservedFramesPerByte;
    frames = std::min(frames, limit);
    return std::isfinite(frames) && frames > 0 ? static_cast<std::int64_t>(frames) : 0;
}

// Converts one decoded frame's first two channels to float.
// Infinities and NaNs are left to the assembler, which cleans every codec's output.
class FrameConverter {
public:
    // Returns left and right arrays of frame->nb_samples values, valid until the next call.
    std::pair<const float*, const float*> convert(const AVFrame* frame) {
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

private:
    template <class T, class ToFloat>
    static void copy(const AVFrame* frame, bool planar, int ch, float* dst, ToFloat toFloat) {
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
    static void convertChannel(const AVFrame* frame, AVSampleFormat format, int ch, float* dst) {
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            copy<std::uint8_t>(frame, planar, ch, dst,
                               [](std::uint8_t v) { return (v - 0x80) * (1.0f / (1 << 7)); });
            return;
        case AV_SAMPLE_FMT_S16:
            copy<std::int16_t>(frame, planar, ch, dst,
                               [](std::int16_t v) { return v * (1.0f / (1 << 15)); });
            return;
        case AV_SAMPLE_FMT_S32:
            copy<std::int32_t>(frame, planar, ch, dst,
                               [](std::int32_t v) { return v * (1.0f / (1U << 31)); });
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

    std::vector<float> left_;
    std::vector<float> right_;
};

// Runs the analysis on a second thread over the frames the decoder has already put into the
// reserved buffer, so that a load costs little more than the decoding. Frames that arrive past
// the reserve are analysed at the end, from the finished buffer.
class SideAnalysis {
public:
    SideAnalysis(const TrackBuffer& reserved, double rate)
        : reserved_(reserved), analysis_(rate), worker_([this] { work(); }) {}

    ~SideAnalysis() { stop(); }

    // Frames 0 … n − 1 of the reserved buffer are written. decoding thread only
    void publish(std::int64_t n) {
        n = std::min(n, reserved_.capacity);
        if (n - published_ < kBatchFrames) return;
        {
            const std::lock_guard lock(mutex_);
            published_ = n;
        }
        wake_.notify_one();
    }

    // Lets the worker analyse the last `written` frames of the reserve and waits for it; the
    // reserve may go afterwards. decoding thread only
    void drain(std::int64_t written) {
        {
            const std::lock_guard lock(mutex_);
            published_ = std::min(written, reserved_.capacity);
        }
        stop();
        if (failure_) std::rethrow_exception(failure_);
    }

    // Completes the analysis with the finished track, after drain(). decoding thread only
    WaveformPtr complete(const TrackBuffer& whole) { return analysis_.finish(whole, std::nullopt, 0.0); }

private:
    static constexpr std::int64_t kBatchFrames = 32768;

    void stop() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

    void work() {
        try {
            std::int64_t at = 0;
            for (;;) {
                std::int64_t until = 0;
                bool done = false;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [&] { return published_ > at || done_; });
                    until = published_;
                    done = done_;
                }
                if (until > at) {
                    analysis_.add(reserved_.left, reserved_.right, at, until);
                    at = until;
                } else if (done) {
                    return;
                }
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    const TrackBuffer& reserved_;
    Analyzer::StreamingAnalysis analysis_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t published_ = 0; // guarded by mutex_
    bool done_ = false;          // guarded by mutex_
    std::exception_ptr failure_;
    std::thread worker_;         // last: starts once everything above exists
};

// Decodes the best audio stream of an opened input; `tags` receives the container's and
// then the stream's metadata items, in that order; with `wave`, the analysis runs beside.
TrackBufferPtr decodeOpened(AVFormatContext* fmt, TagItems* tags, WaveformPtr* wave = nullptr) {
    if (const int err = avformat_find_stream_info(fmt, nullptr); err < 0 && fmt->nb_streams == 0)
        throwAv(err);

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) throw TrackLoadError(TrackLoadError::Kind::empty);
    if (index < 0) throwAv(index);
    AVStream* stream = fmt->streams[index];
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;

    if (tags) {
        collectTags(fmt->metadata, *tags);
        collectTags(stream->metadata, *tags);
    }

    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    if (!codec) throwAv(AVERROR(ENOMEM));
    if (const int err = avcodec_parameters_to_context(codec.get(), stream->codecpar); err < 0)
        throwAv(err);
    codec->pkt_timebase = stream->time_base;
    // Decoders that can work on several frames at once (FLAC, ALAC, PCM) get as many threads
    // as the machine has, like the ffmpeg command; the others ignore it.
    codec->thread_count = 0;
    if (const int err = avcodec_open2(codec.get(), decoder, nullptr); err < 0) throwAv(err);
    if (codec->ch_layout.nb_channels <= 0) throw TrackLoadError(TrackLoadError::Kind::empty);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) throwAv(AVERROR(ENOMEM));

    FrameConverter converter;
    std::optional<TrackAssembler> track;
    std::optional<SideAnalysis> side; // declared after the track: stops before it goes
    bool damaged = false; // some packet could not be decoded and was skipped

    const auto receive = [&] {
        for (;;) {
            const int err = avcodec_receive_frame(codec.get(), frame.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err == AVERROR_INVALIDDATA) {
                damaged = true;
                continue;
            }
            if (err < 0) throwAv(err);
            if (frame->nb_samples > 0 && frame->ch_layout.nb_channels > 0) {
                if (!track) {
                    const int rate = frame->sample_rate > 0 ? frame->sample_rate : codec->sample_rate;
                    if (rate <= 0) throw TrackLoadError(TrackLoadError::Kind::unreadable);
                    track.emplace(rate, reserveFrames(fmt, stream, rate));
                    if (wave) side.emplace(track->reserved(), rate);
                }
                const auto [l, r] = converter.convert(frame.get());
                track->append(l, r, frame->nb_samples);
                if (side) side->publish(track->frames());
            }
            av_frame_unref(frame.get());
        }
    };
    const auto send = [&](const AVPacket* p) {
        const int err = avcodec_send_packet(codec.get(), p);
        if (err == AVERROR_INVALIDDATA) damaged = true;
        else if (err < 0 && err != AVERROR_EOF) throwAv(err);
        receive();
    };

    for (;;) {
        const int err = av_read_frame(fmt, packet.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) throwAv(err);
        if (packet->stream_index == index) send(packet.get());
        av_packet_unref(packet.get());
    }
    send(nullptr);

    if (!track) {
        throw TrackLoadError(damaged ? TrackLoadError::Kind::unreadable
                                     : TrackLoadError::Kind::empty);
    }
    if (side) side->drain(track->frames());
    TrackBufferPtr buffer = track->finish();
    if (side) *wave = side->complete(*buffer);
    return buffer;
}

TrackBufferPtr decodeFile(const std::filesystem::path& file, TagItems* tags, WaveformPtr* wave = nullptr) {
    quietLibraryLog();
    AVDictionary* options = nullptr;
    // A playlist or concatenation file may name other resources; only local files are
    // ever opened.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps names with a colon from being read as a protocol.
    const std::string url = "file:" + file.string();
    const int err = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) throwAv(err);
    FormatPtr fmt(raw);
    return decodeOpened(fmt.get(), tags, wave);
}

struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* in = static_cast<MemoryInput*>(opaque);
        const std::size_t left = in->bytes.size() - in->pos;
        if (left == 0) return AVERROR_EOF;
        const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
        std::memcpy(buf, in->bytes.data() + in->pos, n);
        in->pos += n;
        return static_cast<int>(n);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* in = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<std::int64_t>(in->bytes.size());
        std::int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = static_cast<std::int64_t>(in->pos) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0 || target > size) return AVERROR(EINVAL);
        in->pos = static_cast<std::size_t>(target);
        return target;
    }
};

struct IoFree {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

} // namespace

TrackBufferPtr decode(const std::filesystem::path& file) { return decodeFile(file, nullptr); }

TrackBufferPtr decodeBytes(std::span<const std::uint8_t> bytes) {
    quietLibraryLog();
    MemoryInput input{bytes};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kMemoryIoBufferBytes));
    if (!buffer) throwAv(AVERROR(ENOMEM));
    std::unique_ptr<AVIOContext, IoFree> io(avio_alloc_context(
        buffer, kMemoryIoBufferBytes, 0, &input, &MemoryInput::read, nullptr, &MemoryInput::seek));
    if (!io) {
        av_free(buffer);
        throwAv(AVERROR(ENOMEM));
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throwAv(AVERROR(ENOMEM));
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int err = avformat_open_input(&raw, "", nullptr, &options); // frees raw on failure
    av_dict_free(&options);
    if (err < 0) throwAv(err);
    FormatPtr fmt(raw); // closed before io, which it reads through
    return decodeOpened(fmt.get(), nullptr);
}

LoadedTrack load(const std::filesystem::path& file) {
    TagItems items;
    WaveformPtr wave;
    TrackBufferPtr buffer = decodeFile(file, &items, &wave);
    TrackTags tags = TrackTags::fromItems(file, items);
    return {std::move(buffer), std::move(wave), std::move(tags.title), std::move(tags.artist)};
}

} // namespace padloom::TrackLoader
