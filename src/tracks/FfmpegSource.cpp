#include "tracks/FfmpegSource.h"

#include "tracks/TrackLoadError.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

namespace padloom {
namespace {

constexpr int kMemoryIoBufferBytes = 32768;
constexpr int kMp3PrerollPackets = 16; // the reservoir reaches back at most 511 bytes

void quietLibraryLog() {
    // Every failure reaches the caller as an exception; the library's own log lines would
    // only litter standard error.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Refuses what is neither a regular file nor a folder before the library opens it: opening a
// pipe for reading waits until something writes to it, which may be never, and opening a
// device can act on it. A missing or unreadable file is left to the library's own error.
void refuseSpecialFile(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw NotAFileError();
}

void collectTags(const AVDictionary* dict, FfmpegSource::TagItems& items) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        items.emplace_back(e->key ? e->key : "", e->value ? e->value : "");
}

bool isPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

// Opens `url` with only local files allowed: a playlist or concatenation file may name other
// resources. `raw` may come preset with a custom reader; it is freed on failure.
AVFormatContext* openInput(AVFormatContext* raw, const char* url) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int err = avformat_open_input(&raw, url, nullptr, &options);
    av_dict_free(&options);
    if (err < 0) throwAvError(err);
    return raw;
}

} // namespace

void throwAvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) std::snprintf(text, sizeof text, "Unknown error %d", code);
    throw DecoderError(text, code);
}

CodecPtr openDecoder(const StreamInfo& stream, int threads) {
    CodecPtr codec(avcodec_alloc_context3(stream.decoder));
    if (!codec) throwAvError(AVERROR(ENOMEM));
    if (const int err = avcodec_parameters_to_context(codec.get(), stream.par.get()); err < 0) throwAvError(err);
    codec->pkt_timebase = stream.timeBase;
    codec->thread_count = threads;
    if (const int err = avcodec_open2(codec.get(), stream.decoder, nullptr); err < 0) throwAvError(err);
    return codec;
}

// A file image in memory, read through the library's custom I/O.
struct FfmpegSource::MemoryInput {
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

void FfmpegSource::IoFree::operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
}

FfmpegSource::FfmpegSource(FfmpegSource&&) noexcept = default;
FfmpegSource& FfmpegSource::operator=(FfmpegSource&&) noexcept = default;
FfmpegSource::~FfmpegSource() = default;

FfmpegSource FfmpegSource::openFile(const std::filesystem::path& file) {
    quietLibraryLog();
    refuseSpecialFile(file);
    FfmpegSource source;
    // The "file:" prefix keeps names with a colon from being read as a protocol.
    const std::string url = "file:" + file.string();
    source.fmt_.reset(openInput(nullptr, url.c_str()));
    return source;
}

FfmpegSource FfmpegSource::openBytes(std::span<const std::uint8_t> bytes) {
    quietLibraryLog();
    FfmpegSource source;
    source.input_ = std::make_unique<MemoryInput>(MemoryInput{bytes});
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kMemoryIoBufferBytes));
    if (!buffer) throwAvError(AVERROR(ENOMEM));
    source.io_.reset(avio_alloc_context(buffer, kMemoryIoBufferBytes, 0, source.input_.get(), &MemoryInput::read,
                                        nullptr, &MemoryInput::seek));
    if (!source.io_) {
        av_free(buffer);
        throwAvError(AVERROR(ENOMEM));
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throwAvError(AVERROR(ENOMEM));
    raw->pb = source.io_.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    source.fmt_.reset(openInput(raw, ""));
    return source;
}

void FfmpegSource::chooseStream(TagItems* tags) {
    AVFormatContext* fmt = fmt_.get();
    if (const int err = avformat_find_stream_info(fmt, nullptr); err < 0 && fmt->nb_streams == 0) throwAvError(err);

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) throw TrackLoadError(TrackLoadError::Kind::empty);
    if (index < 0) throwAvError(index);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;
    index_ = index;

    if (tags) {
        collectTags(fmt->metadata, *tags);
        collectTags(fmt->streams[index]->metadata, *tags);
    }
}

StreamInfo FfmpegSource::describeStream() const {
    const AVStream* stream = fmt_->streams[index_];
    StreamInfo info;
    info.par.reset(avcodec_parameters_alloc());
    if (!info.par) throwAvError(AVERROR(ENOMEM));
    if (const int err = avcodec_parameters_copy(info.par.get(), stream->codecpar); err < 0) throwAvError(err);
    info.timeBase = stream->time_base;
    info.decoder = avcodec_find_decoder(info.par->codec_id);
    if (!info.decoder) throwAvError(AVERROR_DECODER_NOT_FOUND);

    // A decoder opened here says what the stream holds before any piece starts.
    CodecPtr probe = openDecoder(info, 1);
    if (probe->ch_layout.nb_channels <= 0) throw TrackLoadError(TrackLoadError::Kind::empty);
    info.sampleRate = probe->sample_rate > 0 ? probe->sample_rate : info.par->sample_rate;
    if (info.sampleRate <= 0) throw TrackLoadError(TrackLoadError::Kind::unreadable);

    // An MP3 piece first decodes a few packets before its start and throws their samples
    // away: that refills the bit reservoir and the filter bank's overlap, so its samples equal
    // a decode from the very start bit for bit. FLAC frames and PCM packets stand alone.
    const AVCodecID id = info.par->codec_id;
    info.splittable = id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_FLAC || isPcm(id);
    info.preroll = id == AV_CODEC_ID_MP3 ? kMp3PrerollPackets : 0;
    info.releaseEarly = isPcm(id);
    return info;
}

std::int64_t FfmpegSource::announcedFrames(int sampleRate) const {
    const AVStream* stream = fmt_->streams[index_];
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
        seconds = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
    const double frames = seconds * sampleRate;
    return std::isfinite(frames) && frames > 0 ? static_cast<std::int64_t>(frames) : 0;
}

bool FfmpegSource::lengthGuessedFromBitRate() const {
    return fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

std::int64_t FfmpegSource::fileBytes() const { return fmt_->pb ? avio_size(fmt_->pb) : -1; }

int FfmpegSource::next(AVPacket* packet) {
    for (;;) {
        const int err = av_read_frame(fmt_.get(), packet);
        if (err < 0) return err;
        if (packet->stream_index == index_) return 0;
        av_packet_unref(packet);
    }
}

PacketTiming FfmpegSource::timing(const AVPacket& packet, const StreamInfo& stream) {
    PacketTiming t;
    t.samples = packet.duration > 0 ? av_rescale_q(packet.duration, stream.timeBase, AVRational{1, stream.sampleRate})
                                    : av_get_audio_frame_duration2(stream.par.get(), packet.size);
    std::size_t sideSize = 0;
    if (const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
        side && sideSize >= 10) {
        t.skips = true;
        t.skipStart = AV_RL32(side);
        t.padding = AV_RL32(side + 4);
    }
    return t;
}

bool FfmpegSource::opensExtension(std::string_view extension) {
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

} // namespace padloom
