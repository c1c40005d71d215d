#include "tracks/PacketStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace padloom {
namespace {

// Payload bytes per block: a 320 kbit/s MP3 frame is about 1 kB, a FLAC frame some 10 kB.
// Blocks double from the first size to the largest, so a short file (or a fuzzer's input)
// takes little and an hour of MP3 fills about 25 blocks.
constexpr std::size_t kFirstBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kBlockBytes = std::size_t{8} << 20;

// A block is mapped on its own and asks for large pages: the reading thread writes every
// byte of the file into fresh memory, and on small pages its page faults alone (over 35,000
// for an hour of MP3) would slow the one serial step of the decode.
std::uint8_t* mapBlock(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE); // a failure only leaves the small pages
    return static_cast<std::uint8_t*>(p);
}

} // namespace

struct PacketStore::Block {
    explicit Block(std::size_t bytes) : data(mapBlock(bytes)), capacity(bytes) {}
    ~Block() { munmap(data, capacity); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::uint8_t* const data;
    const std::size_t capacity;
    std::size_t used = 0;   // reading thread only
    std::int64_t live = 0;  // guarded by mutex_: visible packets not yet released
    bool closed = false;    // guarded by mutex_: no packet will be added to it
};

PacketStore::PacketStore() = default;

PacketStore::~PacketStore() {
    for (Record& r : pending_) av_packet_free(&r.kept);
    for (Record& r : records_) av_packet_free(&r.kept);
}

std::uint8_t* PacketStore::room(int size) {
    const auto bytes = static_cast<std::size_t>(size);
    if (!current_ || current_->capacity - current_->used < bytes) {
        const std::size_t grown = current_ ? std::min(current_->capacity * 2, kBlockBytes) : kFirstBlockBytes;
        auto block = std::make_unique<Block>(std::max(grown, bytes));
        current_ = block.get();
        const std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        currentIndex_ = static_cast<std::int32_t>(blocks_.size()) - 1;
    }
    std::uint8_t* at = current_->data + current_->used;
    current_->used += bytes;
    return at;
}

void PacketStore::add(const AVPacket& packet, std::int64_t start, std::int64_t count, int segment) {
    Record r;
    r.entry.size = packet.size;
    r.entry.flags = packet.flags;
    r.entry.pts = packet.pts;
    r.entry.dts = packet.dts;
    r.entry.duration = packet.duration;
    r.entry.start = start;
    r.entry.count = count;
    r.entry.segment = segment;
    if (packet.side_data_elems > 0) {
        AVPacket* kept = av_packet_alloc();
        if (!kept) throw std::bad_alloc();
        if (av_packet_ref(kept, &packet) < 0) {
            av_packet_free(&kept);
            throw std::bad_alloc();
        }
        r.kept = kept;
        r.entry.kept = kept;
        r.entry.data = kept->data;
    } else {
        std::uint8_t* at = packet.size > 0 ? room(packet.size) : nullptr;
        if (at) std::memcpy(at, packet.data, static_cast<std::size_t>(packet.size));
        r.entry.data = at;
        r.block = currentIndex_;
    }
    if (segment != lastSegment_) {
        lastSegment_ = segment;
        pendingFirsts_.emplace_back(segment, added_);
    }
    ++added_;
    try {
        pending_.push_back(r);
    } catch (...) {
        av_packet_free(&r.kept);
        throw;
    }
}

void PacketStore::flush() {
    {
        const std::lock_guard lock(mutex_);
        for (Record& r : pending_) {
            records_.push_back(r);
            r.kept = nullptr; // owned by the filed copy now
            if (r.block >= 0) ++blocks_[static_cast<std::size_t>(r.block)]->live;
        }
        pending_.clear();
        for (const auto& [segment, first] : pendingFirsts_) {
            const auto k = static_cast<std::size_t>(segment);
            if (k >= firsts_.size()) firsts_.resize(k + 1, first);
        }
        pendingFirsts_.clear();
        visible_ = records_.size();
        // Blocks before the one being filled get nothing more; the empty ones go now.
        for (; static_cast<std::int32_t>(closedBefore_) < currentIndex_; ++closedBefore_) {
            auto& block = blocks_[closedBefore_];
            block->closed = true;
            if (block->live == 0) block.reset();
        }
    }
    wake_.notify_all();
}

void PacketStore::finish() {
    flush();
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    wake_.notify_all();
}

void PacketStore::wakeAll() {
    { const std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

bool PacketStore::take(std::int64_t j, const std::atomic<bool>& stop, std::vector<Entry>& out,
                       std::size_t most) {
    out.clear();
    std::unique_lock lock(mutex_);
    const auto at = static_cast<std::size_t>(j);
    wake_.wait(lock, [&] { return stop.load(std::memory_order_relaxed) || ended_ || at < visible_; });
    if (stop.load(std::memory_order_relaxed) || at >= visible_) return false;
    const std::size_t end = std::min(visible_, at + most);
    out.reserve(end - at);
    for (std::size_t i = at; i < end; ++i) out.push_back(records_[i].entry);
    return true;
}

std::int64_t PacketStore::firstOf(int k, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    const auto want = static_cast<std::size_t>(k);
    wake_.wait(lock, [&] { return stop.load(std::memory_order_relaxed) || ended_ || want < firsts_.size(); });
    return want < firsts_.size() ? firsts_[want] : -1;
}

void PacketStore::releaseLocked(std::size_t j) {
    Record& r = records_[j];
    if (r.entry.gone) return;
    r.entry.gone = true;
    r.entry.data = nullptr;
    r.entry.kept = nullptr;
    if (r.block < 0) {
        av_packet_free(&r.kept);
        return;
    }
    auto& block = blocks_[static_cast<std::size_t>(r.block)];
    if (block && --block->live == 0 && block->closed) block.reset();
}

void PacketStore::release(std::int64_t j) {
    const std::lock_guard lock(mutex_);
    if (j >= 0 && static_cast<std::size_t>(j) < visible_) releaseLocked(static_cast<std::size_t>(j));
}

void PacketStore::releaseBefore(std::int64_t j) {
    const std::lock_guard lock(mutex_);
    const std::size_t end = std::min(visible_, static_cast<std::size_t>(std::max<std::int64_t>(j, 0)));
    for (; released_ < end; ++released_) releaseLocked(released_);
}

const AVPacket* PacketStore::carry(const Entry& entry, AVPacket* carrier) {
    if (entry.kept) return entry.kept;
    carrier->buf = nullptr;
    carrier->data = const_cast<std::uint8_t*>(entry.data);
    carrier->size = entry.size;
    carrier->flags = entry.flags;
    carrier->pts = entry.pts;
    carrier->dts = entry.dts;
    carrier->duration = entry.duration;
    return carrier;
}

} // namespace padloom
