#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace padloom {

/// What the container says of one packet, as far as planning goes.
struct PacketTiming {
    /// Samples the packet decodes to by its duration, or by what the codec makes of its size;
    /// 0 when neither is known.
    std::int64_t samples = 0;
    /// The packet carries skip side data (an encoder's delay and padding, for gapless play).
    bool skips = false;
    std::int64_t skipStart = 0; ///< samples to drop from the start, spread over packets
    std::int64_t padding = 0;   ///< samples to drop from this packet's end
};

/// Where one packet's samples go and which piece decodes it.
struct PacketPlace {
    std::int64_t start = 0; ///< predicted frame of its first sample
    std::int64_t count = 0; ///< predicted samples
    int piece = 0;          ///< piece of the stream it belongs to

    bool operator==(const PacketPlace&) const = default;
};

/// The packets one piece decoder takes, as indices into the stream's packets.
struct PieceRange {
    std::int64_t decodeFrom = -1; ///< first packet decoded (its pre-roll included); −1: none
    std::int64_t first = -1;      ///< first packet whose samples the piece writes; −1: none
    std::int64_t end = -1;        ///< one past its last packet
    std::int64_t startFrame = 0;  ///< predicted frame of its first sample

    bool operator==(const PieceRange&) const = default;
};

/// Cuts a stream into pieces that decode at once, from packet timings alone (no decoder, no
/// file): how many pieces, which packets each piece takes and where each packet's samples are
/// predicted to land. A packet belongs to the piece whose share of the expected length holds
/// its predicted start; the last piece takes everything past the length, however long the
/// stream turns out to be. A piece decodes `preroll` packets before its first and throws their
/// samples away, so that a codec with memory between packets starts it in the right state.
///
/// The prediction is only as good as the container's durations: the piece decoders check each
/// packet's decoded count against it and decode a piece again where it disagrees.
class PiecePlanner {
public:
    static constexpr int kMaxPieces = 8;
    static constexpr double kMinSplitSeconds = 60;     ///< shorter files decode in one piece
    static constexpr std::int64_t kMinPieceFrames = 65536; ///< below this a piece costs more than it saves

    /// How many pieces a stream of `expectedFrames` at `sampleRate` Hz decodes in: `wanted`
    /// when above 0 (otherwise one per core, at most kMaxPieces, for streams over
    /// kMinSplitSeconds), and one when the codec cannot be split or the pieces would be tiny.
    static int pieceCount(bool splittable, std::int64_t expectedFrames, int sampleRate, int wanted, int cores);

    /// Plans `pieces` pieces over a stream expected to hold `expectedFrames` frames.
    PiecePlanner(std::int64_t expectedFrames, int pieces);

    /// Places the next packet of the stream. reading thread only
    PacketPlace place(const PacketTiming& packet);
    /// Frames predicted for the packets placed so far.
    std::int64_t frames() const { return predicted_; }
    /// Number of pieces.
    int pieces() const { return static_cast<int>(boundaries_.size()); }

    /// Whether the decoder of `piece` (the stream's last when `last`) decodes a packet placed
    /// in `packetPiece`, once it has reached its first packet.
    static bool takes(int piece, bool last, int packetPiece) { return last || packetPiece <= piece; }
    /// The first packet a piece whose samples start at packet `first` decodes.
    static std::int64_t decodeFrom(std::int64_t first, int preroll) {
        return first - preroll > 0 ? first - preroll : 0;
    }

    /// The whole plan of a stream of known packets: the range of each piece.
    static std::vector<PieceRange> plan(std::span<const PacketTiming> packets, std::int64_t expectedFrames,
                                        int pieces, int preroll);

private:
    std::vector<std::int64_t> boundaries_; // predicted first frame of each piece
    std::int64_t predicted_ = 0;
    std::int64_t pendingSkip_ = 0; // skipped start samples still to drop
    int piece_ = 0;
};

} // namespace padloom
