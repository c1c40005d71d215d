#include "tracks/PiecePlanner.h"

#include <algorithm>

namespace padloom {

int PiecePlanner::pieceCount(bool splittable, std::int64_t expectedFrames, int sampleRate, int wanted, int cores) {
    const int count = wanted > 0 ? wanted : std::clamp(cores, 1, kMaxPieces);
    if (!splittable || (wanted <= 0 && expectedFrames < kMinSplitSeconds * sampleRate) ||
        expectedFrames < count * kMinPieceFrames)
        return 1;
    return count;
}

PiecePlanner::PiecePlanner(std::int64_t expectedFrames, int pieces) {
    for (int k = 0; k < pieces; ++k) boundaries_.push_back(expectedFrames * k / pieces);
}

PacketPlace PiecePlanner::place(const PacketTiming& packet) {
    std::int64_t samples = packet.samples;
    // Skipped samples never reach the track; the skip may reach over several packets.
    if (packet.skips) {
        pendingSkip_ = packet.skipStart;
        const std::int64_t drop = std::min(pendingSkip_, samples);
        samples -= drop;
        pendingSkip_ -= drop;
        if (packet.padding > 0 && packet.padding <= samples) samples -= packet.padding;
    } else if (pendingSkip_ > 0) {
        const std::int64_t drop = std::min(pendingSkip_, samples);
        samples -= drop;
        pendingSkip_ -= drop;
    }
    const int count = pieces();
    while (piece_ + 1 < count && predicted_ >= boundaries_[static_cast<std::size_t>(piece_) + 1]) ++piece_;
    samples = std::max<std::int64_t>(samples, 0);
    const PacketPlace placed{predicted_, samples, piece_};
    predicted_ += samples;
    return placed;
}

std::vector<PieceRange> PiecePlanner::plan(std::span<const PacketTiming> packets, std::int64_t expectedFrames,
                                           int pieces, int preroll) {
    PiecePlanner planner(expectedFrames, pieces);
    std::vector<PacketPlace> places;
    places.reserve(packets.size());
    for (const PacketTiming& p : packets) places.push_back(planner.place(p));
    const auto total = static_cast<std::int64_t>(places.size());
    // A piece starts at the first packet placed in it or past it: one that a long packet
    // jumped over starts, and ends, where the next begins. The stream may end before a piece.
    const auto firstFrom = [&](int k) -> std::int64_t {
        for (std::int64_t j = 0; j < total; ++j)
            if (places[static_cast<std::size_t>(j)].piece >= k) return j;
        return -1;
    };
    std::vector<PieceRange> ranges(static_cast<std::size_t>(pieces));
    for (int k = 0; k < pieces; ++k) {
        PieceRange& r = ranges[static_cast<std::size_t>(k)];
        r.first = firstFrom(k);
        if (r.first < 0) continue;
        const bool last = k == pieces - 1;
        r.end = r.first;
        while (r.end < total && takes(k, last, places[static_cast<std::size_t>(r.end)].piece)) ++r.end;
        r.decodeFrom = decodeFrom(r.first, preroll);
        r.startFrame = places[static_cast<std::size_t>(r.first)].start;
    }
    return ranges;
}

} // namespace padloom
