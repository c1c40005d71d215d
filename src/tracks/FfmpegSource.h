#pragma once

#include "tracks/PiecePlanner.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace padloom {

/// Throws DecoderError with the decoding library's message for `code`.
[[noreturn]] void throwAvError(int code);

/// Deleters of the library's objects, for std::unique_ptr.
struct AvCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
/// An opened decoder.
using CodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;

/// The chosen audio stream: what every decoder of it is made from, and what its codec allows.
/// Fixed before the first piece starts; read by every piece decoder at once.
struct StreamInfo {
    std::unique_ptr<AVCodecParameters, AvParametersFree> par;
    const AVCodec* decoder = nullptr;
    AVRational timeBase{1, 1};
    int sampleRate = 0;        ///< Hz, as the opened decoder reports it
    bool splittable = false;   ///< packets decode in pieces at once (MP3, FLAC, PCM)
    int preroll = 0;           ///< packets decoded and discarded before a piece's start
    bool releaseEarly = false; ///< a decoded packet is never needed again (PCM)
};

/// Opens a decoder of the stream on `threads` frame threads (0: the library's choice).
CodecPtr openDecoder(const StreamInfo& stream, int threads);

/// An audio file opened with the decoding library: the best audio stream in it, its tags,
/// its announced length and its packets in file order. Only local files are ever opened, and
/// the library logs nothing (every failure reaches the caller as an exception).
class FfmpegSource {
public:
    using TagItems = std::vector<std::pair<std::string, std::string>>;

    /// Opens a file; throws NotAFileError for a pipe, socket or device, DecoderError otherwise.
    static FfmpegSource openFile(const std::filesystem::path& file);
    /// Opens a file image held in memory (not copied: `bytes` must outlive the source).
    static FfmpegSource openBytes(std::span<const std::uint8_t> bytes);

    FfmpegSource(FfmpegSource&&) noexcept;
    FfmpegSource& operator=(FfmpegSource&&) noexcept;
    ~FfmpegSource();

    /// Picks the best audio stream and ignores every other; `tags`, when given, receives the
    /// container's and then the stream's metadata items. Throws TrackLoadError (empty) when
    /// the file has no audio stream.
    void chooseStream(TagItems* tags);
    /// Describes the chosen stream, opening a decoder once to learn its rate and channels.
    /// Throws TrackLoadError when it has no channels or no rate.
    StreamInfo describeStream() const;

    /// Frames the stream announces at `sampleRate` Hz, 0 without a length.
    std::int64_t announcedFrames(int sampleRate) const;
    /// Whether the library only guessed the length from the bit rate.
    bool lengthGuessedFromBitRate() const;
    /// Size of the file in bytes, −1 when unknown.
    std::int64_t fileBytes() const;

    /// Reads the next packet of the chosen stream into `packet`: 0, AVERROR_EOF at the end,
    /// or the library's (negative) error.
    int next(AVPacket* packet);
    /// What the container says of a packet of the chosen stream, for planning.
    static PacketTiming timing(const AVPacket& packet, const StreamInfo& stream);

    /// Whether the library has a reader for files with this extension (lower case, no dot).
    static bool opensExtension(std::string_view extension);

private:
    struct MemoryInput;
    struct IoFree {
        void operator()(AVIOContext* io) const;
    };
    struct FormatCloser {
        void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
    };

    FfmpegSource() = default;

    // In this order, so that the format closes before the memory input it reads through.
    std::unique_ptr<MemoryInput> input_;
    std::unique_ptr<AVIOContext, IoFree> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> fmt_;
    int index_ = -1;
};

} // namespace padloom
