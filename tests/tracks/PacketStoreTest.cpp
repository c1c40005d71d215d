// The packet store between the reading thread and the decoders of a parallel decode.
#include "tracks/PacketStore.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace padloom {
namespace {

using namespace std::chrono_literals;
constexpr auto kGuard = 10s; // generous: only a hang runs into it

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// A packet of `size` bytes, each derived from `seed`, optionally with gapless-trim side data.
PacketPtr makePacket(int size, int seed, bool withSide = false) {
    PacketPtr p(av_packet_alloc());
    EXPECT_EQ(av_new_packet(p.get(), size), 0);
    for (int i = 0; i < size; ++i) p->data[i] = static_cast<std::uint8_t>(seed * 31 + i);
    p->pts = seed * 1152;
    p->dts = seed * 1152;
    p->duration = 1152;
    if (withSide) {
        std::uint8_t* side = av_packet_new_side_data(p.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
        EXPECT_NE(side, nullptr);
        std::memset(side, 0, 10);
        side[0] = 0x40; // 576 samples to skip
    }
    return p;
}

bool payloadIs(const AVPacket& sent, int size, int seed) {
    if (sent.size != size) return false;
    for (int i = 0; i < size; ++i)
        if (sent.data[i] != static_cast<std::uint8_t>(seed * 31 + i)) return false;
    return true;
}

// Packets come out in order with their bytes, times and predictions, across block borders
// (a packet larger than a block included), and a packet with side data comes out whole.
TEST(PacketStoreTest, PacketsComeOutAsTheyWentIn) {
    const std::vector<int> sizes = {1044, 417, 0, 3 << 20, 1045, 96000, 1044};
    PacketStore store;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto p = makePacket(sizes[i], static_cast<int>(i), i == 0);
        store.add(*p, static_cast<std::int64_t>(i) * 1152, 1152, static_cast<int>(i / 3));
    }
    store.finish();

    const std::atomic<bool> stop{false};
    std::vector<PacketStore::Entry> got;
    PacketPtr carrier(av_packet_alloc());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(store.take(static_cast<std::int64_t>(i), stop, got, 1));
        ASSERT_EQ(got.size(), 1u);
        const PacketStore::Entry& e = got[0];
        EXPECT_EQ(e.start, static_cast<std::int64_t>(i) * 1152);
        EXPECT_EQ(e.count, 1152);
        EXPECT_EQ(e.segment, static_cast<int>(i / 3));
        EXPECT_FALSE(e.gone);
        const AVPacket* sent = PacketStore::carry(e, carrier.get());
        EXPECT_TRUE(payloadIs(*sent, sizes[i], static_cast<int>(i)));
        EXPECT_EQ(sent->pts, static_cast<std::int64_t>(i) * 1152);
        EXPECT_EQ(sent->duration, 1152);
        std::size_t sideSize = 0;
        const std::uint8_t* side = av_packet_get_side_data(sent, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
        EXPECT_EQ(side != nullptr, i == 0);
        if (side) {
            EXPECT_EQ(side[0], 0x40);
        }
    }
    EXPECT_FALSE(store.take(static_cast<std::int64_t>(sizes.size()), stop, got, 1)); // the end
    EXPECT_EQ(store.firstOf(0, stop), 0);
    EXPECT_EQ(store.firstOf(1, stop), 3);
    EXPECT_EQ(store.firstOf(2, stop), 6);
    EXPECT_EQ(store.firstOf(3, stop), -1); // the stream ended before a fourth segment
}

// A decoder waiting for a packet is woken by the flush that makes it visible, not before;
// one whose stop flag is set is woken by wakeAll().
TEST(PacketStoreTest, WaitersWakeOnFlushOrStop) {
    PacketStore store;
    std::atomic<bool> stop{false};
    auto waiting = std::async(std::launch::async, [&] {
        std::vector<PacketStore::Entry> got;
        const bool ok = store.take(1, stop, got, 8);
        return ok ? got.size() : std::size_t{0};
    });
    const auto a = makePacket(100, 1);
    store.add(*a, 0, 1152, 0);
    store.add(*a, 1152, 1152, 0);
    // Added but not flushed: invisible, so the waiter still waits.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    store.add(*a, 2304, 1152, 0);
    store.flush();
    ASSERT_EQ(waiting.wait_for(kGuard), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 2u); // packets 1 and 2

    auto stopped = std::async(std::launch::async, [&] {
        std::vector<PacketStore::Entry> got;
        return store.take(5, stop, got, 8);
    });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    stop = true;
    store.wakeAll();
    ASSERT_EQ(stopped.wait_for(kGuard), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
}

// Released packets are reported gone (a decoder that still wanted one fails instead of
// reading freed bytes); the others keep their payload.
TEST(PacketStoreTest, ReleasedPacketsAreGoneAndTheRestStay) {
    PacketStore store;
    std::vector<PacketPtr> packets;
    for (int i = 0; i < 40; ++i) {
        packets.push_back(makePacket(40000, i, i == 5)); // 25 packets fill a block
        store.add(*packets.back(), i * 1152, 1152, i / 10);
    }
    store.flush();
    store.releaseBefore(30);
    store.release(33);
    store.release(33); // twice is harmless
    const std::atomic<bool> stop{false};
    std::vector<PacketStore::Entry> got;
    ASSERT_TRUE(store.take(0, stop, got, 40));
    ASSERT_EQ(got.size(), 40u);
    PacketPtr carrier(av_packet_alloc());
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const bool released = i < 30 || i == 33;
        EXPECT_EQ(got[static_cast<std::size_t>(i)].gone, released);
        if (!released) {
            EXPECT_TRUE(payloadIs(*PacketStore::carry(got[static_cast<std::size_t>(i)], carrier.get()), 40000, i));
        }
    }
}

} // namespace
} // namespace padloom
