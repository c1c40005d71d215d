#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace padloom {

/// A stream's packets in read order, filled by one reading thread and read at once by the
/// decoders of every piece of the stream.
///
/// Reading is the one serial step of a parallel decode, so it is kept cheap: payloads are
/// copied into large blocks instead of one allocation per packet, and packets become visible
/// in batches (flush()), so the decoders take the lock and wake once per batch, not once per
/// packet. A packet with side data (an MP3's gapless trimming) is kept whole.
class PacketStore {
public:
    /// One packet as the decoders see it. `data` stays valid until the packet is released.
    struct Entry {
        const std::uint8_t* data = nullptr;
        int size = 0;
        int flags = 0;
        std::int64_t pts = 0;
        std::int64_t dts = 0;
        std::int64_t duration = 0;
        const AVPacket* kept = nullptr; ///< the packet itself when it carries side data
        std::int64_t start = 0;         ///< predicted frame of its first sample
        std::int64_t count = 0;         ///< predicted samples
        int segment = 0;                ///< piece of the stream it belongs to
        bool gone = false;              ///< released already: no payload
    };

    PacketStore();
    ~PacketStore();
    PacketStore(const PacketStore&) = delete;
    PacketStore& operator=(const PacketStore&) = delete;

    /// Files a copy of `packet`, seen by the decoders after the next flush(). reading thread only
    void add(const AVPacket& packet, std::int64_t start, std::int64_t count, int segment);
    /// Makes the packets added so far visible and wakes the decoders waiting for them.
    /// reading thread only
    void flush();
    /// The stream has ended: flushes, and waiters past the last packet get nothing.
    void finish();
    /// Wakes every waiter, so that one whose stop flag was set returns.
    void wakeAll();

    /// Copies packets j, j + 1, … (at most `most`, at least one) into `out`, waiting until
    /// packet j is visible; false at the end of the stream or once `stop` is set.
    bool take(std::int64_t j, const std::atomic<bool>& stop, std::vector<Entry>& out,
              std::size_t most);
    /// The first packet of segment k; −1 when the stream ends before it or on `stop`.
    std::int64_t firstOf(int k, const std::atomic<bool>& stop);
    /// Frees packet j (no decoder reads it again).
    void release(std::int64_t j);
    /// Frees every packet before j.
    void releaseBefore(std::int64_t j);

    /// Sets an AVPacket that refers to an entry's payload, for avcodec_send_packet (which
    /// copies a payload it does not own). Returns the packet to send.
    static const AVPacket* carry(const Entry& entry, AVPacket* carrier);

private:
    struct Block;
    struct Record {
        Entry entry;
        AVPacket* kept = nullptr; // owned; the packet itself when it carries side data
        std::int32_t block = -1;  // block of its payload; −1 when kept whole
    };

    std::uint8_t* room(int size); // reading thread only
    void releaseLocked(std::size_t j);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Record> records_;           // guarded by mutex_
    std::deque<std::unique_ptr<Block>> blocks_; // guarded by mutex_; freed ones are null
    std::vector<std::int64_t> firsts_;     // guarded by mutex_
    std::size_t visible_ = 0;              // guarded by mutex_: packets the decoders may take
    std::size_t released_ = 0;             // guarded by mutex_: all before it are released
    std::size_t closedBefore_ = 0;         // guarded by mutex_: blocks before it are closed
    bool ended_ = false;                   // guarded by mutex_
    std::vector<Record> pending_;          // reading thread only: added, not yet flushed
    std::vector<std::pair<int, std::int64_t>> pendingFirsts_; // reading thread only
    Block* current_ = nullptr;             // reading thread only: the block being filled
    std::int32_t currentIndex_ = -1;       // reading thread only
    int lastSegment_ = -1;                 // reading thread only
    std::int64_t added_ = 0;               // reading thread only
};

} // namespace padloom
