#include "tracks/TrackLoader.h"

#include "tracks/Analyzer.h"
#include "tracks/MemoryBudget.h"
#include "tracks/PacketStore.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackTags.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <optional>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace padloom::TrackLoader {
namespace {

using TagItems = std::vector<std::pair<std::string, std::string>>;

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

// Copies decoded samples, turning infinities and NaNs into silence: whatever the codec, one
// such sample would poison every filter it passes through. The test is on the exponent bits
// so that the loop vectorises.
void copyFinite(float* dst, const float* src, std::int64_t n) {
    constexpr std::uint32_t kExponent = 0x7f800000u;
    for (std::int64_t i = 0; i < n; ++i) {
        const float v = src[i];
        dst[i] = (std::bit_cast<std::uint32_t>(v) & kExponent) == kExponent ? 0.0f : v;
    }
}

// Converts one decoded frame's first two channels to float.
// Infinities and NaNs are cleaned where the samples are copied into the track.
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

// ---------------------------------------------------------------------------------------
// Progressive, parallel decoding
//
// One thread (the caller's) reads the file's packets in order and files them in a
// PacketStore, each with the frame where its samples will start, predicted from its duration.
// Where the codec allows it (MP3, FLAC, PCM), the stream is cut into segments at packet
// boundaries and each segment is decoded on its own thread with its own decoder straight
// into the track buffer at its predicted place. An MP3 segment first decodes a few packets
// before its start and throws their samples away: that refills the bit reservoir and the
// filter bank's overlap, so its samples equal a decode from the very start bit for bit.
// FLAC frames and PCM packets stand alone. Each packet's decoded count is checked against its
// prediction; a segment that disagrees (a damaged packet, an odd stream) is decoded again as
// the tail of the stream, so the samples always equal one straight decode.
//
// Meanwhile the reading thread publishes the frames decoded without a gap from the start,
// runs the analysis over them and hands out the playable track and newer analyses.

constexpr double kPlayableSeconds = 1.0;     // decoded before a deck gets the track
constexpr double kSnapshotSeconds = 0.2;     // between two analyses handed out while loading
constexpr double kAnalysisSliceSeconds = 10; // analysed per step, so publishing never lags
constexpr double kMinSplitSeconds = 60;      // shorter files decode in one piece
constexpr int kMaxSegments = 8;
constexpr int kMp3PrerollPackets = 16;       // the reservoir reaches back at most 511 bytes
constexpr int kScanBatch = 32;               // packets read between two publishing steps
constexpr int kNotifyEvery = 8;              // packets a segment decodes between two signals
constexpr std::size_t kTakeBatch = 64;       // packets a segment takes from the store at once

struct CodecCloser2 {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;

// What every decoder of the stream is made from; fixed before the first segment starts.
struct StreamInfo {
    std::unique_ptr<AVCodecParameters, CodecCloser2> par;
    const AVCodec* decoder = nullptr;
    AVRational timeBase{1, 1};
    int preroll = 0;            // packets decoded and discarded before a segment's start
    bool releaseEarly = false;  // a decoded packet is never needed again (PCM)
};

CodecPtr openDecoder(const StreamInfo& info, int threads) {
    CodecPtr codec(avcodec_alloc_context3(info.decoder));
    if (!codec) throwAv(AVERROR(ENOMEM));
    if (const int err = avcodec_parameters_to_context(codec.get(), info.par.get()); err < 0) throwAv(err);
    codec->pkt_timebase = info.timeBase;
    codec->thread_count = threads;
    if (const int err = avcodec_open2(codec.get(), info.decoder, nullptr); err < 0) throwAv(err);
    return codec;
}

// The cores this process may run on: a CPU set (taskset, a container's cgroup) can allow
// fewer than the machine has, and more decoders than cores only crowd out the reading thread.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool isPcm(AVCodecID id) {
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

// One piece of the stream and the thread that decodes it.
struct Segment {
    int index = 0;
    bool last = false;             // runs to the end of the stream, counts unchecked
    std::atomic<std::int64_t> first{-1}; // first packet, −1 until known
    std::int64_t skipBelow = 0;    // frames below this are final already: decoded, not written
    std::atomic<std::int64_t> start{-1};  // frame of its first sample
    std::atomic<std::int64_t> written{0}; // frames written from start without a gap
    std::atomic<bool> done{false};        // release: the fields below are set
    std::atomic<bool> stop{false};
    bool mismatch = false;
    bool damaged = false;
    bool empty = false;
    std::exception_ptr error;
    std::thread thread;
};

class ProgressiveDecode {
public:
    using Playable = std::function<void(const TrackBufferPtr&, WaveformPtr)>;

    ProgressiveDecode(AVFormatContext* fmt, int segments, bool analyse, const LoadProgress* progress,
                      Playable playable)
        : fmt_(fmt), wantedSegments_(segments), analyse_(analyse), progress_(progress),
          playable_(std::move(playable)) {}

    ~ProgressiveDecode() {
        stopAnalyser(true);
        stopAll();
        // A track the audio thread may be playing must not wait for frames that never come.
        if (buffer_ && buffer_->loading()) buffer_->complete(chainEnd_);
    }

    // Decodes the stream at `index` whole; the wave is set when analysing.
    TrackBufferPtr run(int index, WaveformPtr* wave) {
        AVStream* stream = fmt_->streams[index];
        index_ = index;
        StreamInfo& info = info_;
        info.par.reset(avcodec_parameters_alloc());
        if (!info.par) throwAv(AVERROR(ENOMEM));
        if (const int err = avcodec_parameters_copy(info.par.get(), stream->codecpar); err < 0) throwAv(err);
        info.timeBase = stream->time_base;
        info.decoder = avcodec_find_decoder(info.par->codec_id);
        if (!info.decoder) throwAv(AVERROR_DECODER_NOT_FOUND);

        // A decoder opened here says what the stream holds before any segment starts.
        CodecPtr probe = openDecoder(info, 1);
        if (probe->ch_layout.nb_channels <= 0) throw TrackLoadError(TrackLoadError::Kind::empty);
        rate_ = probe->sample_rate > 0 ? probe->sample_rate : info.par->sample_rate;
        if (rate_ <= 0) throw TrackLoadError(TrackLoadError::Kind::unreadable);
        probe.reset();

        const AVCodecID id = info.par->codec_id;
        const bool splittable = id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_FLAC || isPcm(id);
        info.preroll = id == AV_CODEC_ID_MP3 ? kMp3PrerollPackets : 0;
        info.releaseEarly = isPcm(id);

        // The announced length sizes the buffer where it is credible: read from the stream's
        // header (not guessed from the bit rate) and no more than the file's bytes could hold
        // (a damaged header can claim anything). Otherwise the length shown is bounded by what
        // a typical codec makes of the bytes, and so is the buffer at first (see below).
        const std::int64_t bytes = fmt_->pb ? avio_size(fmt_->pb) : -1;
        const std::int64_t announced = announcedFrames(stream);
        announcedCredible_ = announced > 0 && fmt_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
                             (bytes <= 0 || announced / bytes <= kMostFramesPerByte);
        const std::int64_t typicalMost =
            bytes > 0 ? bytes * kTypicalFramesPerByte + rate_ * kSlackSeconds : std::numeric_limits<std::int64_t>::max();
        const std::int64_t expected = announcedCredible_ ? announced : std::min(announced, typicalMost);
        announced_ = announced;
        limit_ = MemoryBudget::trackLimit();
        limitFrames_ = limit_.bytes / MemoryBudget::sampleBytes(1);
        if (expected > limitFrames_) throw TrackTooLargeError(MemoryBudget::refusal(expected, rate_, limit_));
        // Under an address-space limit the room is what the process may still map.
        const MemoryBudget::Limit mappable = MemoryBudget::mappable();
        const std::int64_t mappableFrames = mappable.bytes / MemoryBudget::sampleBytes(1) - 2 * TrackBuffer::kGuardFrames;
        if (mappableFrames < limitFrames_) {
            limit_ = mappable;
            limitFrames_ = std::max<std::int64_t>(mappableFrames, 0);
            if (expected > limitFrames_) throw TrackTooLargeError(MemoryBudget::refusal(expected, rate_, limit_));
        }
        // The buffer opens at the length expected (with room to spare) and grows within the
        // budget when the file holds more. A credible length bounds the growth too (twice
        // it), so that under an address-space limit the other deck keeps its share.
        const std::int64_t room = std::min(limitFrames_, announcedCredible_
                                                             ? announced + announced / 8 + rate_ * kSlackSeconds
                                                             : typicalMost);
        const std::int64_t most =
            announcedCredible_ ? std::min(limitFrames_, 2 * announced + rate_ * kSlackSeconds) : limitFrames_;
        try {
            buffer_ = TrackBuffer::reserve(room, rate_, expected, most);
        } catch (const std::bad_alloc&) {
            throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
        }

        int count = wantedSegments_ > 0 ? wantedSegments_ : std::clamp(usableCores(), 1, kMaxSegments);
        if (!splittable || (wantedSegments_ <= 0 && expected < kMinSplitSeconds * rate_) ||
            expected < count * kMinSegmentFrames)
            count = 1;
        report_.segments = count;
        for (int k = 0; k < count; ++k) {
            auto seg = std::make_unique<Segment>();
            seg->index = k;
            seg->last = k == count - 1;
            boundaries_.push_back(expected * k / count);
            segments_.push_back(std::move(seg));
        }
        if (analyse_) {
            analysis_.emplace(rate_);
            analyser_ = std::thread([this] { analyse(); });
        }
        // Until the first second is out, the first segment has the machine to itself.
        launch(*segments_.front());
        if (!handsOutEarly()) launchRest();

        scan();
        launchRest();
        // Until every segment is decoded and checked (a retry starts one again).
        for (;;) {
            step();
            if (cursor_ == segments_.size()) break;
            waitForWorkers();
        }
        if (chainEnd_ == 0) {
            throw TrackLoadError(damaged_ ? TrackLoadError::Kind::unreadable : TrackLoadError::Kind::empty);
        }
        // Nothing may write past the end once it is final.
        if (cutShort_) stopAll();
        buffer_->complete(chainEnd_);
        TrackBufferPtr result = buffer_;
        if (analysis_) {
            stopAnalyser(false);
            *wave = analysis_->finish(*result, std::nullopt, 0.0);
            if (!playableSent_.load(kAcquire) && playable_) {
                playableSent_.store(true, kRelaxed);
                playable_(result, *wave);
            }
        }
        return result;
    }

    DecodeReport report() const {
        DecodeReport r = report_;
        r.damagedAfter = damagedAfter();
        return r;
    }

    // Where the file ended early: the seconds decoded when the stream stopped well short of
    // the length its header gave, or short of any announced length after damaged data. A
    // damaged stretch inside the file costs a little of the length; that is not an early end.
    std::optional<double> damagedAfter() const {
        const std::int64_t missing = announced_ - chainEnd_;
        const bool short_ = announced_ > 0 && missing > std::max<std::int64_t>(rate_ * kEarlyEndSeconds, announced_ / 100);
        if (!short_ || !(announcedCredible_ || damaged_)) return std::nullopt;
        return static_cast<double>(chainEnd_) / rate_;
    }

private:
    // What a lossy codec at its lowest bit rate makes of a byte, with room to spare; only
    // lossless codecs storing silence go further.
    static constexpr std::int64_t kTypicalFramesPerByte = 128;
    // Beyond any codec: a FLAC frame of silence holds 65535 frames in about a dozen bytes.
    static constexpr std::int64_t kMostFramesPerByte = 8192;
    static constexpr std::int64_t kMinSegmentFrames = 65536;
    static constexpr std::int64_t kSlackSeconds = 10;
    static constexpr std::int64_t kEarlyEndSeconds = 2; // shorter than announced by more (and 1 %): cut

    std::int64_t announcedFrames(const AVStream* stream) const {
        double seconds = 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
            seconds = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
        const double frames = seconds * rate_;
        return std::isfinite(frames) && frames > 0 ? static_cast<std::int64_t>(frames) : 0;
    }

    // Reads every packet of the stream into the store, publishing as it goes.
    void scan() {
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        if (!packet) throwAv(AVERROR(ENOMEM));
        std::int64_t predicted = 0;
        std::int64_t pendingSkip = 0;
        int segment = 0;
        int batch = 0;
        for (;;) {
            const int err = av_read_frame(fmt_, packet.get());
            if (err == AVERROR_EOF) break;
            if (err < 0) {
                // A read that fails after audio came is a damaged or cut file: what came plays.
                if (predicted == 0 || err == AVERROR(ENOMEM)) throwAv(err);
                damaged_ = true;
                break;
            }
            if (packet->stream_index != index_) {
                av_packet_unref(packet.get());
                continue;
            }
            std::int64_t samples = packet->duration > 0
                                       ? av_rescale_q(packet->duration, info_.timeBase, AVRational{1, rate_})
                                       : av_get_audio_frame_duration2(info_.par.get(), packet->size);
            std::size_t sideSize = 0;
            if (const std::uint8_t* side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
                side && sideSize >= 10) {
                pendingSkip = AV_RL32(side);
                const std::int64_t drop = std::min<std::int64_t>(pendingSkip, samples);
                samples -= drop;
                pendingSkip -= drop;
                const std::int64_t padding = AV_RL32(side + 4);
                if (padding > 0 && padding <= samples) samples -= padding;
            } else if (pendingSkip > 0) {
                const std::int64_t drop = std::min<std::int64_t>(pendingSkip, samples);
                samples -= drop;
                pendingSkip -= drop;
            }
            const int segments = static_cast<int>(segments_.size());
            while (segment + 1 < segments && predicted >= boundaries_[static_cast<std::size_t>(segment) + 1])
                ++segment;
            samples = std::max<std::int64_t>(samples, 0);
            store_.add(*packet, predicted, samples, segment);
            av_packet_unref(packet.get());
            predicted += samples;
            if (++batch == kScanBatch) {
                batch = 0;
                store_.flush();
                step();
                // Before the track is handed out, reading far ahead only takes time from the
                // decoder of its first second: wait while that one still has a second to go.
                while (handsOutEarly() && !playableSent_.load(kAcquire) && chainEnd_ + rate_ < predicted &&
                       !segments_.front()->done.load(kAcquire)) {
                    waitForWorkers();
                    step();
                }
            }
        }
        store_.finish();
    }

    bool handsOutEarly() const { return playable_ && analysis_; }

    void launchRest() {
        if (restLaunched_) return;
        restLaunched_ = true;
        for (std::size_t k = 1; k < segments_.size(); ++k) launch(*segments_[k]);
    }

    void launch(Segment& seg) {
        seg.done.store(false, kRelaxed);
        seg.thread = std::thread([this, &seg] { decodeSegment(seg); });
    }

    void signal() {
        {
            const std::lock_guard lock(mutex_);
            ++events_;
        }
        wake_.notify_one();
    }

    void waitForWorkers() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return events_ != seen_; });
        seen_ = events_;
    }

    void decodeSegment(Segment& seg) noexcept {
        try {
            decodeSegmentOrThrow(seg);
        } catch (...) {
            seg.error = std::current_exception();
        }
        seg.done.store(true, kRelease);
        signal();
    }

    void decodeSegmentOrThrow(Segment& seg) {
        std::int64_t first = seg.first.load(kRelaxed);
        if (first < 0) {
            first = seg.index == 0 ? 0 : store_.firstOf(seg.index, seg.stop);
            if (first < 0) {
                seg.empty = true;
                return;
            }
            seg.first.store(first, kRelaxed);
        }
        // Packets come from the store a batch at a time: one lock per batch, not per packet.
        std::vector<PacketStore::Entry> batch;
        std::int64_t batchFirst = 0;
        const auto packetAt = [&](std::int64_t j) -> const PacketStore::Entry* {
            if (batch.empty() || j < batchFirst || j - batchFirst >= static_cast<std::int64_t>(batch.size())) {
                batchFirst = j;
                if (!store_.take(j, seg.stop, batch, kTakeBatch)) return nullptr;
            }
            return &batch[static_cast<std::size_t>(j - batchFirst)];
        };
        const PacketStore::Entry* head = packetAt(first);
        if (!head) {
            seg.empty = true;
            return;
        }
        const std::int64_t start = head->start;
        seg.start.store(start, kRelease);

        // One segment of a codec without pre-roll may use the decoder's own frame threads;
        // with pre-roll, each packet's samples must come out right after it goes in.
        const bool alone = segments_.size() == 1 && info_.preroll == 0;
        CodecPtr codec = openDecoder(info_, alone ? 0 : 1);
        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
        std::unique_ptr<AVPacket, PacketFree> carrier(av_packet_alloc());
        if (!frame || !carrier) throwAv(AVERROR(ENOMEM));
        FrameConverter converter;
        float* const left = buffer_->left;
        float* const right = buffer_->right;
        std::int64_t pos = start;
        bool skipping = true; // inside the pre-roll

        const auto take = [&](const PacketStore::Entry* entry) {
            for (;;) {
                const int err = avcodec_receive_frame(codec.get(), frame.get());
                if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
                if (err == AVERROR_INVALIDDATA) {
                    if (!skipping) seg.damaged = true;
                    continue;
                }
                if (err < 0) throwAv(err);
                const std::int64_t n = frame->nb_samples;
                if (!skipping && n > 0 && frame->ch_layout.nb_channels > 0) {
                    if (!seg.last && entry && pos + n > entry->start + entry->count) return false;
                    if (pos + n > buffer_->capacity() && !growFor(pos + n)) {
                        if (pos + n > limitFrames_)
                            throw TrackTooLargeError(MemoryBudget::refusal(pos + n, rate_, limit_));
                        // Twice what the header said: the header is wrong, the stream odd.
                        if (pos + n > buffer_->most()) throw TrackLoadError(TrackLoadError::Kind::unreadable);
                        throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
                    }
                    const auto [l, r] = converter.convert(frame.get());
                    const std::int64_t skip = std::clamp<std::int64_t>(seg.skipBelow - pos, 0, n);
                    if (skip < n) {
                        copyFinite(left + pos + skip, l + skip, n - skip);
                        copyFinite(right + pos + skip, r + skip, n - skip);
                    }
                    pos += n;
                    seg.written.store(pos - start, kRelease);
                }
                av_frame_unref(frame.get());
            }
        };

        int sinceSignal = 0;
        for (std::int64_t j = std::max<std::int64_t>(0, first - info_.preroll);; ++j) {
            const PacketStore::Entry* entry = packetAt(j);
            if (!entry) break;
            if (!seg.last && entry->segment > seg.index) break;
            if (entry->gone) throw TrackLoadError(TrackLoadError::Kind::unreadable);
            skipping = j < first;
            const int err = avcodec_send_packet(codec.get(), PacketStore::carry(*entry, carrier.get()));
            if (err == AVERROR_INVALIDDATA) {
                if (!skipping) seg.damaged = true;
            } else if (err < 0 && err != AVERROR_EOF) {
                throwAv(err);
            }
            if (!take(entry) || (!skipping && !seg.last && pos != entry->start + entry->count)) {
                seg.mismatch = true;
                return;
            }
            if (info_.releaseEarly && !skipping) store_.release(j);
            // Only the piece being published has progress worth waking the reading thread for.
            if (++sinceSignal >= kNotifyEvery && seg.index == watched_.load(kRelaxed)) {
                sinceSignal = 0;
                signal();
            }
        }
        if (seg.last && !seg.stop.load(kRelaxed)) {
            skipping = false;
            const int err = avcodec_send_packet(codec.get(), nullptr);
            if (err < 0 && err != AVERROR_EOF) throwAv(err);
            take(nullptr);
        }
    }

    // Publishes what is decoded without a gap and lets the analysis follow.
    void step() {
        if (progress_ && progress_->cancelled && progress_->cancelled()) throw LoadCancelled();
        while (cursor_ < segments_.size()) {
            Segment& seg = *segments_[cursor_];
            const bool done = seg.done.load(kAcquire);
            const std::int64_t start = seg.start.load(kAcquire);
            if (start < 0) {
                if (!done) break;
                if (seg.error && !endsHere(seg.error)) std::rethrow_exception(seg.error);
                if (seg.error) break;
                ++cursor_; // empty: the stream ended before it
                continue;
            }
            // Every packet before a segment matched its prediction, so it starts where the
            // one before ended. A retried segment counts again from its start: the end only grows.
            chainEnd_ = std::max(chainEnd_, start + seg.written.load(kAcquire));
            if (!done) break;
            if (seg.error && !endsHere(seg.error)) std::rethrow_exception(seg.error);
            if (seg.error) break;
            damaged_ = damaged_ || seg.damaged;
            if (seg.mismatch) {
                retryFrom(cursor_);
                break;
            }
            ++cursor_;
            // Packets before the next segment's pre-roll are never needed again, even by a retry.
            if (!info_.releaseEarly && cursor_ < segments_.size()) {
                if (const std::int64_t next = segments_[cursor_]->first.load(kRelaxed); next > 0)
                    store_.releaseBefore(next - info_.preroll);
            }
        }
        // The last few frames stay unpublished while decoding goes on: the interpolator reads
        // two frames past the published end, and the writer may still be there.
        watched_.store(static_cast<int>(cursor_), kRelaxed);
        const bool finished = cursor_ == segments_.size();
        buffer_->publish(chainEnd_ - TrackBuffer::kGuardFrames);
        if (analysis_) {
            {
                const std::lock_guard lock(analysisMutex_);
                analysable_ = finished ? chainEnd_ : buffer_->frames();
            }
            analysisWake_.notify_one();
            if (playableSent_.load(kAcquire)) launchRest();
        }
    }

    // The analysis thread: follows the published frames, hands out the playable track once
    // the first second is there, and newer analyses while the load goes on.
    void analyse() noexcept {
        try {
            auto lastSnapshot = std::chrono::steady_clock::now();
            for (;;) {
                std::int64_t until = 0;
                {
                    std::unique_lock lock(analysisMutex_);
                    analysisWake_.wait(lock, [&] {
                        return analysisStop_ || analysisFinal_ || analysable_ > analysis_->frames();
                    });
                    if (analysisStop_) return;
                    until = analysable_;
                    if (analysisFinal_ && until <= analysis_->frames()) return;
                }
                const std::int64_t from = analysis_->frames();
                const std::int64_t to =
                    std::min<std::int64_t>(until, from + static_cast<std::int64_t>(kAnalysisSliceSeconds * rate_));
                if (to > from) analysis_->add(buffer_->left, buffer_->right, from, to);
                const auto now = std::chrono::steady_clock::now();
                if (!playableSent_.load(kRelaxed) && playable_ && buffer_->frames() >= kPlayableSeconds * rate_) {
                    lastSnapshot = now;
                    playable_(buffer_, analysis_->snapshot(buffer_->expectedFrames()));
                    playableSent_.store(true, kRelease);
                    signal(); // the reading thread starts the other segments
                } else if (playableSent_.load(kRelaxed) && progress_ && progress_->analysed &&
                           now - lastSnapshot >= std::chrono::duration<double>(kSnapshotSeconds)) {
                    lastSnapshot = now;
                    progress_->analysed(analysis_->snapshot(buffer_->expectedFrames()));
                }
            }
        } catch (...) {
            analysisError_ = std::current_exception();
        }
    }

    // Lets the analysis thread finish what is published (or stop at once) and waits for it.
    void stopAnalyser(bool now) {
        if (!analyser_.joinable()) return;
        {
            const std::lock_guard lock(analysisMutex_);
            (now ? analysisStop_ : analysisFinal_) = true;
        }
        analysisWake_.notify_one();
        analyser_.join();
        if (!now && analysisError_) std::rethrow_exception(analysisError_);
    }

    // Opens room for `frames`: a minute more than needed, or twice the room, whichever is more.
    bool growFor(std::int64_t frames) {
        const std::int64_t wanted = std::max(frames + std::int64_t{60} * rate_, 2 * buffer_->capacity());
        return buffer_->grow(std::min(wanted, buffer_->most())) && buffer_->capacity() >= frames;
    }

    // Whether a segment's failure ends the track where the decoded part ends instead of
    // failing the load: the decoder gave up on damaged data after some audio came.
    bool endsHere(const std::exception_ptr& error) {
        if (chainEnd_ == 0) return false;
        try {
            std::rethrow_exception(error);
        } catch (const DecoderError& e) {
            if (e.code() == AVERROR(ENOMEM)) return false;
        } catch (const TrackLoadError& e) {
            if (e.kind() != TrackLoadError::Kind::unreadable) return false;
        } catch (...) {
            return false;
        }
        damaged_ = true;
        cutShort_ = true;
        cursor_ = segments_.size();
        return true;
    }

    // Segment k disagreed with its prediction: everything after it stops, and it decodes
    // again as the tail of the stream, writing only past what is already final.
    void retryFrom(std::size_t k) {
        if (info_.releaseEarly) throw TrackLoadError(TrackLoadError::Kind::unreadable);
        ++report_.retried;
        for (std::size_t i = k + 1; i < segments_.size(); ++i) segments_[i]->stop.store(true, kRelaxed);
        store_.wakeAll();
        for (std::size_t i = k; i < segments_.size(); ++i)
            if (segments_[i]->thread.joinable()) segments_[i]->thread.join();
        segments_.resize(k + 1);
        Segment& seg = *segments_[k];
        seg.last = true;
        seg.mismatch = false;
        seg.skipBelow = chainEnd_;
        seg.written.store(0, kRelaxed);
        launch(seg);
    }

    void stopAll() {
        for (auto& seg : segments_) seg->stop.store(true, kRelaxed);
        store_.wakeAll();
        for (auto& seg : segments_)
            if (seg->thread.joinable()) seg->thread.join();
    }

    AVFormatContext* fmt_;
    int wantedSegments_;
    bool analyse_;
    const LoadProgress* progress_;
    Playable playable_;
    int index_ = 0;
    int rate_ = 0;
    StreamInfo info_;
    std::int64_t limitFrames_ = 0;
    MemoryBudget::Limit limit_;
    std::int64_t announced_ = 0;    // frames the stream announced, 0 without a length
    bool announcedCredible_ = false; // read from a header that the file's size bears out
    TrackBufferPtr buffer_;
    std::optional<Analyzer::StreamingAnalysis> analysis_;
    std::vector<std::int64_t> boundaries_; // predicted first frame of each segment
    PacketStore store_;
    std::vector<std::unique_ptr<Segment>> segments_; // after the store: its threads use it
    std::size_t cursor_ = 0;       // first segment not yet decoded to its end
    std::atomic<int> watched_{0};  // cursor_, for the segments to read
    std::int64_t chainEnd_ = 0;    // frames decoded without a gap from the start
    bool damaged_ = false;
    bool cutShort_ = false; // decoding gave up on damaged data: the track ends at chainEnd_
    std::atomic<bool> playableSent_{false};
    bool restLaunched_ = false;
    DecodeReport report_;
    // The analysis thread and what it is told; last, so that it stops before the rest goes.
    std::mutex analysisMutex_;
    std::condition_variable analysisWake_;
    std::int64_t analysable_ = 0;  // guarded by analysisMutex_: frames it may analyse
    bool analysisFinal_ = false;   // guarded by analysisMutex_: nothing more will come
    bool analysisStop_ = false;    // guarded by analysisMutex_
    std::exception_ptr analysisError_;
    std::thread analyser_;
    std::mutex mutex_; // guards events_ between the segments and the reading thread
    std::condition_variable wake_;
    std::uint64_t events_ = 0;
    std::uint64_t seen_ = 0;
};

// Decodes the best audio stream of an opened input; `tags` receives the container's and
// then the stream's metadata items, in that order; with `wave`, the analysis runs beside.
TrackBufferPtr decodeOpened(AVFormatContext* fmt, TagItems* tags, WaveformPtr* wave = nullptr,
                            int segments = 0, const LoadProgress* progress = nullptr,
                            ProgressiveDecode::Playable playable = {}, DecodeReport* report = nullptr) {
    if (const int err = avformat_find_stream_info(fmt, nullptr); err < 0 && fmt->nb_streams == 0)
        throwAv(err);

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) throw TrackLoadError(TrackLoadError::Kind::empty);
    if (index < 0) throwAv(index);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;

    if (tags) {
        collectTags(fmt->metadata, *tags);
        collectTags(fmt->streams[index]->metadata, *tags);
    }
    ProgressiveDecode decode(fmt, segments, wave != nullptr, progress, std::move(playable));
    TrackBufferPtr buffer = decode.run(index, wave);
    if (report) *report = decode.report();
    return buffer;
}

// Refuses what is neither a regular file nor a folder before the library opens it: opening a
// pipe for reading waits until something writes to it, which may be never, and opening a
// device can act on it. A missing or unreadable file is left to the library's own error.
void refuseSpecialFile(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw NotAFileError();
}

TrackBufferPtr decodeFile(const std::filesystem::path& file, TagItems* tags, WaveformPtr* wave = nullptr,
                          int segments = 0, const LoadProgress* progress = nullptr,
                          ProgressiveDecode::Playable playable = {}, DecodeReport* report = nullptr) {
    quietLibraryLog();
    refuseSpecialFile(file);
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
    try {
        return decodeOpened(fmt.get(), tags, wave, segments, progress, std::move(playable), report);
    } catch (const std::bad_alloc&) {
        throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
    } catch (const std::system_error& e) {
        // A decoding thread that could not start: no memory left for its stack.
        if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
            throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
        throw;
    }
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

TrackBufferPtr decode(const std::filesystem::path& file, int segments, DecodeReport* report) {
    return decodeFile(file, nullptr, nullptr, segments, nullptr, {}, report);
}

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

LoadedTrack load(const std::filesystem::path& file) { return load(file, LoadProgress{}); }

LoadedTrack load(const std::filesystem::path& file, const LoadProgress& progress) {
    TagItems items;
    WaveformPtr wave;
    // Tags are read when the input opens, so the playable track already carries its names.
    const auto playable = [&](const TrackBufferPtr& buffer, WaveformPtr partial) {
        if (!progress.playable) return;
        TrackTags tags = TrackTags::fromItems(file, items);
        progress.playable({buffer, std::move(partial), std::move(tags.title), std::move(tags.artist)});
    };
    DecodeReport report;
    TrackBufferPtr buffer = decodeFile(file, &items, &wave, 0, &progress, playable, &report);
    TrackTags tags = TrackTags::fromItems(file, items);
    std::string notice;
    if (report.damagedAfter)
        notice = "The file ended early: damaged after " + MemoryBudget::length(*report.damagedAfter, false) + ".";
    return {std::move(buffer), std::move(wave), std::move(tags.title), std::move(tags.artist), std::move(notice)};
}

bool opensExtension(std::string_view extension) {
    // Readers that recognise their files by content and list no extension of their own.
    static constexpr std::string_view kByContent[] = {"wav", "wave", "aif", "aiff", "aifc",
                                                      "caf", "ogg", "oga", "opus", "spx", "wv"};
    std::string ext(extension);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext.empty()) return false;
    for (std::string_view known : kByContent)
        if (ext == known) return true;
    void* opaque = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&opaque)) {
        if (!format->extensions) continue;
        std::string_view list(format->extensions);
        for (;;) {
            const std::size_t comma = list.find(',');
            if (list.substr(0, comma) == ext) return true;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return false;
}

} // namespace padloom::TrackLoader
