#pragma once

#include "dsp/TrackBuffer.h"
#include "tracks/FfmpegSource.h"
#include "tracks/MemoryBudget.h"
#include "tracks/PacketStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace padloom {

/// One piece of the stream: what its decoding thread reports to the reading thread.
struct Piece {
    int index = 0;
    bool last = false;                    ///< runs to the end of the stream, counts unchecked
    std::atomic<std::int64_t> first{-1};  ///< first packet, −1 until known
    std::int64_t skipBelow = 0;           ///< frames below this are final already: decoded, not written
    std::atomic<std::int64_t> start{-1};  ///< frame of its first sample
    std::atomic<std::int64_t> written{0}; ///< frames written from start without a gap
    std::atomic<bool> done{false};        ///< release: the fields below are set
    std::atomic<bool> stop{false};
    bool mismatch = false; ///< a packet gave other than its predicted count
    bool damaged = false;  ///< the decoder skipped damaged data
    bool empty = false;    ///< the stream ended before the piece
    std::exception_ptr error;
    std::thread thread;
};

/// The decoders of the pieces of one stream, each on its own thread with its own decoder,
/// writing straight into the track buffer at its piece's predicted place. Each packet's
/// decoded count is checked against its prediction; a piece that disagrees (a damaged packet,
/// an odd stream) stops with `mismatch` set, and the reading thread has it decoded again as
/// the tail of the stream (retryFrom), so the samples always equal one straight decode.
class PieceDecoders {
public:
    /// Where the samples go and how far the buffer may grow.
    struct Target {
        TrackBuffer* buffer = nullptr;
        int sampleRate = 0;
        std::int64_t limitFrames = 0; ///< the memory budget, in frames
        MemoryBudget::Limit limit;
    };

    /// `count` pieces of `stream`, taking packets from `store`; `progressed` is called from the
    /// decoding threads when a piece is done or the watched piece has moved on.
    PieceDecoders(PacketStore& store, const StreamInfo& stream, Target target, int count,
                  std::function<void()> progressed);
    /// Stops every piece and waits for its thread.
    ~PieceDecoders();
    PieceDecoders(const PieceDecoders&) = delete;
    PieceDecoders& operator=(const PieceDecoders&) = delete;

    /// Number of pieces (fewer after a retry).
    std::size_t size() const { return pieces_.size(); }
    /// Piece k. reading thread only
    Piece& operator[](std::size_t k) { return *pieces_[k]; }

    /// Starts the first piece's thread. reading thread only
    void launchFirst();
    /// Starts the other pieces' threads, once. reading thread only
    void launchRest();
    /// Only piece k's progress is worth a signal (the one being published). reading thread only
    void watch(std::size_t k) { watched_.store(static_cast<int>(k), std::memory_order_relaxed); }
    /// Stops every piece after k, and decodes k again as the tail of the stream, writing only
    /// from frame `finalBelow` on. reading thread only
    void retryFrom(std::size_t k, std::int64_t finalBelow);
    /// Stops every piece and waits for its thread. reading thread only
    void stopAll();

private:
    void launch(Piece& piece);
    void run(Piece& piece) noexcept;
    void decode(Piece& piece);

    PacketStore& store_;
    const StreamInfo& stream_;
    Target target_;
    std::function<void()> progressed_;
    std::atomic<int> watched_{0};
    bool restLaunched_ = false;
    std::vector<std::unique_ptr<Piece>> pieces_;
};

} // namespace padloom
