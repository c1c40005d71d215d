// The piece planner: how many pieces a stream decodes in, where each packet's samples land and which packets each piece takes.
#include "tracks/PiecePlanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace padloom {
namespace {

// At 44100 frames a second, kHour is 158,760,000 frames, long enough that length never holds the
// count down in the cases that use it.
constexpr int kRate = 44100;
constexpr std::int64_t kHour = 3600LL * kRate;

// The inputs to pieceCount and the count it must return; wanted is 0 where the cores and the
// length decide alone.
struct CountCase {
    const char* name;
    bool splittable;
    std::int64_t expectedFrames;
    int wanted;
    int cores;
    int pieces;
};

TEST(PiecePlannerTest, PieceCountFollowsTheCodecTheLengthAndTheCores) {
    // Traced from the cases: with nothing asked for, 59 s (2,601,900 frames) stays whole and 60 s
    // (2,646,000) splits one per core. An asked-for count passes both the minute rule and the core
    // count, but never makes pieces shorter than kMinPieceFrames: four pieces need at least 4 ×
    // kMinPieceFrames frames.
    const CountCase cases[] = {
        {"a codec that cannot be split", false, kHour, 0, 8, 1},
        {"one per core", true, kHour, 0, 6, 6},
        {"no more than the most pieces", true, kHour, 0, 64, PiecePlanner::kMaxPieces},
        {"no cores reported still gives one", true, kHour, 0, 0, 1},
        {"under a minute decodes whole", true, 59LL * kRate, 0, 8, 1},
        {"a minute splits", true, 60LL * kRate, 0, 8, 8},
        {"asked for, a short stream splits", true, 59LL * kRate, 4, 8, 4},
        {"asked for more than the cores", true, kHour, 12, 2, 12},
        {"pieces that would be tiny", true, 4 * PiecePlanner::kMinPieceFrames - 1, 4, 8, 1},
        {"pieces just large enough", true, 4 * PiecePlanner::kMinPieceFrames, 4, 8, 4},
        {"no announced length", true, 0, 0, 8, 1},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(PiecePlanner::pieceCount(c.splittable, c.expectedFrames, kRate, c.wanted, c.cores), c.pieces)
            << c.name;
}

// Only the sample count is set; the other PacketTiming fields keep their defaults.
std::vector<PacketTiming> packetsOf(std::initializer_list<std::int64_t> samples) {
    std::vector<PacketTiming> packets;
    for (std::int64_t n : samples) packets.push_back({n});
    return packets;
}

std::vector<PacketTiming> evenPackets(int count, std::int64_t samples) {
    return std::vector<PacketTiming>(static_cast<std::size_t>(count), PacketTiming{samples});
}

// The coverage test below skips such pieces by their negative first.
constexpr PieceRange kNone{}; // the stream ends before the piece

struct RangeCase {
    const char* name;
    std::vector<PacketTiming> packets;
    std::int64_t expectedFrames;
    int pieces;
    int preroll;
    // decodeFrom and [first, end) are packet indices: decoding starts at decodeFrom so the
    // pre-roll can settle, and only packets first to end−1 are kept, their first sample landing at
    // track frame startFrame.
    std::vector<PieceRange> ranges; // decodeFrom, first, end, startFrame
};

std::string describe(const std::vector<PieceRange>& ranges) {
    std::string s;
    for (const PieceRange& r : ranges)
        s += "{" + std::to_string(r.decodeFrom) + " " + std::to_string(r.first) + " " + std::to_string(r.end) +
             " @" + std::to_string(r.startFrame) + "} ";
    return s;
}

TEST(PiecePlannerTest, EachPieceTakesThePacketsOfItsShareOfTheLength) {
    // Even split: 8 packets of 1000 in 4 pieces gives shares of 2000, so piece k starts at packet
    // 2k, frame 2000k. With pre-roll 3, decodeFrom is max(0, first − 3), giving 0, 0, 1, 3. A
    // piece starts at the first packet that begins at or after its share's boundary. For
    // 1152-sample packets and a boundary at 4000, packet 3 begins at 3456 and packet 4 at 4608, so
    // piece 1 starts at packet 4. The 2500-sample packet covers 500 to 3000, so the boundaries at
    // 1000 and 2000 both move to packet 2. Pieces 1 and 2 are then empty (first == end).
    const RangeCase cases[] = {
        {"no packets at all", {}, 4000, 4, 0, {kNone, kNone, kNone, kNone}},
        {"one packet, one piece", packetsOf({1152}), 1152, 1, 0, {{0, 0, 1, 0}}},
        {"one packet, four pieces", packetsOf({1152}), 4608, 4, 16, {{0, 0, 1, 0}, kNone, kNone, kNone}},
        {"an even split",
         evenPackets(8, 1000),
         8000,
         4,
         0,
         {{0, 0, 2, 0}, {2, 2, 4, 2000}, {4, 4, 6, 4000}, {6, 6, 8, 6000}}},
        {"pre-roll reaches back into the piece before, never before the stream",
         evenPackets(8, 1000),
         8000,
         4,
         3,
         {{0, 0, 2, 0}, {0, 2, 4, 2000}, {1, 4, 6, 4000}, {3, 6, 8, 6000}}},
        {"packets of unknown duration predict nothing and stay where the count stands",
         packetsOf({1000, 1000, 0, 0, 1000, 1000}),
         4000,
         2,
         0,
         {{0, 0, 2, 0}, {2, 2, 6, 2000}}},
        {"a stream longer than announced: the last piece takes the rest",
         evenPackets(10, 1000),
         4000,
         2,
         0,
         {{0, 0, 2, 0}, {2, 2, 10, 2000}}},
        {"a stream shorter than announced: the pieces past its end are empty",
         evenPackets(3, 1000),
         8000,
         4,
         0,
         {{0, 0, 2, 0}, {2, 2, 3, 2000}, kNone, kNone}},
        {"a long packet jumps over pieces, which start and end where the next begins",
         packetsOf({500, 2500, 500, 500}),
         4000,
         4,
         1,
         {{0, 0, 2, 0}, {1, 2, 2, 3000}, {1, 2, 2, 3000}, {1, 2, 4, 3000}}},
        {"packets that do not meet the boundaries exactly",
         evenPackets(7, 1152),
         8000,
         2,
         0,
         {{0, 0, 4, 0}, {4, 4, 7, 4608}}},
    };
    for (const RangeCase& c : cases) {
        // The whole list of ranges must match, so an extra or missing piece fails as well.
        const auto ranges = PiecePlanner::plan(c.packets, c.expectedFrames, c.pieces, c.preroll);
        EXPECT_EQ(ranges, c.ranges) << c.name << ": " << describe(ranges);
    }
}

// For each packet in stream order: the track frame of its first kept sample, how many samples it
// keeps, and its piece.
struct PlaceCase {
    const char* name;
    std::vector<PacketTiming> packets;
    std::vector<PacketPlace> places; // start, count, piece
};

// Traced: a skip of 1500 drops all of the first 1152-sample packet and 348 of the second, which
// keeps 804. Padding of 500 leaves 652 of 1152. With a skip of 1000, only 152 samples are left, so
// a padding of 500 is not applied. A skip of 10 arriving while 900 remain drops just 10, keeping
// 1142.
TEST(PiecePlannerTest, SkippedAndPaddedSamplesNeverReachTheTrack) {
    const PlaceCase cases[] = {
        {"an encoder delay over several packets",
         {{1152, true, 1500, 0}, {1152}, {1152}},
         {{0, 0, 0}, {0, 804, 0}, {804, 1152, 0}}},
        {"padding at the end",
         {{1152}, {1152, true, 0, 500}},
         {{0, 1152, 0}, {1152, 652, 0}}},
        {"padding larger than what is left is ignored",
         {{1152, true, 1000, 500}},
         {{0, 152, 0}}},
        {"a new skip replaces what was left of the old",
         {{100, true, 1000, 0}, {1152, true, 10, 0}, {1152}},
         {{0, 0, 0}, {0, 1142, 0}, {1142, 1152, 0}}},
        {"a negative count (a broken size) predicts nothing", {{-5}, {1152}}, {{0, 0, 0}, {0, 1152, 0}}},
    };
    for (const PlaceCase& c : cases) {
        // A new planner for each case, so leftover skip or a running frame count cannot carry from
        // one case to the next. Every expected place is in piece 0.
        PiecePlanner planner(100000, 1);
        ASSERT_EQ(c.packets.size(), c.places.size()) << c.name;
        // place keeps state between calls, which is why packets are fed strictly in order.
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            const PacketPlace got = planner.place(c.packets[i]);
            EXPECT_TRUE(got == c.places[i]) << c.name << ", packet " << i << ": {" << got.start << " " << got.count
                                            << " " << got.piece << "}";
        }
    }
}

// Whatever the packets, the pieces that start cover every packet once, in order, and each
// starts at the frame where the one before it ends.
TEST(PiecePlannerTest, ThePiecesCoverTheStreamOnceAndMeetEndToEnd) {
    // A fixed seed makes all 200 rounds repeat exactly.
    std::mt19937 random(27);
    for (int round = 0; round < 200; ++round) {
        const int count = static_cast<int>(random() % 300);
        std::vector<PacketTiming> packets;
        std::int64_t total = 0;
        for (int i = 0; i < count; ++i) {
            // About one packet in eight has an unknown (zero) count; the rest hold 1 to 4608
            // samples.
            const std::int64_t samples = random() % 8 == 0 ? 0 : 1 + static_cast<std::int64_t>(random() % 4608);
            packets.push_back({samples});
            total += samples;
        }
        // The announced length may be right, short or long.
        const std::int64_t expected = total * static_cast<std::int64_t>(1 + random() % 3) / 2;
        const int pieces = 1 + static_cast<int>(random() % PiecePlanner::kMaxPieces);
        const auto ranges = PiecePlanner::plan(packets, expected, pieces, 16);
        ASSERT_EQ(ranges.size(), static_cast<std::size_t>(pieces));
        std::int64_t next = 0;
        std::int64_t frame = 0;
        for (int k = 0; k < pieces; ++k) {
            const PieceRange& r = ranges[static_cast<std::size_t>(k)];
            // A piece that never starts is skipped, but the next piece that starts must still
            // begin where the last started one ended.
            if (r.first < 0) continue;
            EXPECT_EQ(r.first, next) << "round " << round << ", piece " << k;
            EXPECT_EQ(r.startFrame, frame) << "round " << round << ", piece " << k;
            EXPECT_EQ(r.decodeFrom, std::max<std::int64_t>(0, r.first - 16));
            // Summing the piece's own packets makes the next startFrame equal to the samples of
            // all packets before it. Zero-sample packets add nothing.
            for (std::int64_t j = r.first; j < r.end; ++j) frame += packets[static_cast<std::size_t>(j)].samples;
            next = r.end;
        }
        // Ending on count and total means each packet fell in exactly one piece.
        EXPECT_EQ(next, count) << "round " << round;
        EXPECT_EQ(frame, total) << "round " << round;
    }
}

} // namespace
} // namespace padloom
