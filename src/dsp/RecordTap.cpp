#include "dsp/RecordTap.h"

#include <algorithm>
#include <chrono>

namespace padloom {
namespace {

constexpr std::size_t kMask = RecordTap::kCapacityFrames - 1;
static_assert((RecordTap::kCapacityFrames & kMask) == 0, "the ring's size is a power of two");
constexpr std::size_t kEventMask = RecordTap::kEventCapacity - 1;
static_assert((RecordTap::kEventCapacity & kEventMask) == 0, "the event ring's size is a power of two");

} // namespace

RecordTap::RecordTap()
    : ring_(new float[2 * kCapacityFrames]()), events_(new Event[kEventCapacity]) {}

void RecordTap::arm() {
    // A session number is never 0 (that means none) and never the previous one.
    std::uint32_t next = lastSession_ + 1;
    if (next == 0) next = 1;
    lastSession_ = next;
    synced_ = false;
    session_.store(next, std::memory_order_release);
}

bool RecordTap::beginSession() noexcept {
    const std::uint32_t wanted = session_.load(std::memory_order_acquire);
    if (wanted == 0) return false;
    if (wanted != producing_) {
        producing_ = wanted;
        overrunning_ = false;
        overrunAt_ = overrunDropped_ = 0;
        wasAudible_[0] = wasAudible_[1] = false;
        token_ = 0;
        dropped_.store(0, std::memory_order_relaxed);
        eventsLost_.store(0, std::memory_order_relaxed);
        sessionStart_.store(head_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        running_.store(wanted, std::memory_order_release);
    }
    return true;
}

bool RecordTap::started() noexcept {
    if (synced_) return true;
    if (lastSession_ == 0 || running_.load(std::memory_order_acquire) != lastSession_) return false;
    // Everything before the session's start belongs to an earlier one: skip it.
    tail_.store(sessionStart_.load(std::memory_order_relaxed), std::memory_order_release);
    synced_ = true;
    return true;
}

template <class Copy>
void RecordTap::push(const MixerDSP& mixer, std::uint32_t token, int frames, Copy copy) noexcept {
    if (frames <= 0 || !beginSession()) return;
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t frame = head - sessionStart_.load(std::memory_order_relaxed);
    noteStream(mixer, token, frame);
    noteDecks(mixer, frame);
    const auto n = static_cast<std::uint64_t>(frames);
    // Frames before the session's start are free even before the consumer has skipped them:
    // a ring left full by the last recording must not cost this one its first frames.
    const std::uint64_t used =
        head - std::max(tail_.load(std::memory_order_acquire), sessionStart_.load(std::memory_order_relaxed));
    if (used + n > kCapacityFrames) {
        // The writer is behind: these frames are lost. One event marks the whole run of
        // losses, posted once frames flow again (with how many were lost).
        if (!overrunning_) {
            overrunning_ = true;
            overrunAt_ = frame;
            overrunDropped_ = 0;
        }
        overrunDropped_ += n;
        dropped_.fetch_add(n, std::memory_order_relaxed);
        return;
    }
    if (overrunning_) {
        overrunning_ = false;
        Event e;
        e.kind = Event::Kind::overrun;
        e.frame = overrunAt_;
        e.dropped = overrunDropped_;
        postEvent(e);
    }
    // The free part of the ring may wrap around its end: copy in up to two pieces.
    const std::size_t at = static_cast<std::size_t>(head) & kMask;
    const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(n), kCapacityFrames - at);
    copy(ring_.get() + 2 * at, 0, first);
    if (first < n) copy(ring_.get(), first, static_cast<std::size_t>(n) - first);
    head_.store(head + n, std::memory_order_release);
}

void RecordTap::capture(const MixerDSP& mixer, std::uint32_t token, const float* left,
                        const float* right, int frames) noexcept {
    push(mixer, token, frames, [left, right](float* to, std::size_t from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            to[2 * i] = left[from + i];
            to[2 * i + 1] = right[from + i];
        }
    });
}

void RecordTap::captureInterleaved(const MixerDSP& mixer, std::uint32_t token, const float* stereo,
                                   int frames) noexcept {
    push(mixer, token, frames, [stereo](float* to, std::size_t from, std::size_t count) {
        std::copy(stereo + 2 * from, stereo + 2 * (from + count), to);
    });
}

void RecordTap::noteStream(const MixerDSP& mixer, std::uint32_t token, std::uint64_t frame) noexcept {
    // steady_clock reads the vDSO clock: no system call, no wait.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (token_ != 0 && token != token_) {
        Event e;
        e.kind = Event::Kind::resumed;
        e.frame = frame;
        e.seconds = now - lastCapture_;
        e.rate = mixer.sampleRate();
        postEvent(e);
    }
    token_ = token;
    lastCapture_ = now;
}

void RecordTap::noteDecks(const MixerDSP& mixer, std::uint64_t frame) noexcept {
    // The flags describe the block just rendered; a deck heard in it is heard from its start
    // (a block is a few milliseconds, a cue sheet counts in 1/75 s).
    for (int d = 0; d < 2; ++d) {
        const DeckShared& deck = mixer.deck(d);
        const bool heard = deck.audible.load(std::memory_order_relaxed);
        const std::uint32_t seq = deck.trackSeq.load(std::memory_order_relaxed);
        // A new track on a deck that stays heard is a new entry as well.
        if (heard && (!wasAudible_[d] || seq != audibleSeq_[d])) {
            Event e;
            e.kind = Event::Kind::audible;
            e.deck = static_cast<std::uint8_t>(d);
            e.trackSeq = seq;
            e.frame = frame;
            postEvent(e);
        }
        wasAudible_[d] = heard;
        audibleSeq_[d] = seq;
    }
}

void RecordTap::postEvent(const Event& event) noexcept {
    const std::uint64_t head = eventHead_.load(std::memory_order_relaxed);
    if (head - eventTail_.load(std::memory_order_acquire) >= kEventCapacity) {
        eventsLost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Event& slot = events_[static_cast<std::size_t>(head) & kEventMask];
    slot = event;
    slot.session = producing_;
    eventHead_.store(head + 1, std::memory_order_release);
}

std::size_t RecordTap::available() const noexcept {
    return static_cast<std::size_t>(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed));
}

std::size_t RecordTap::read(float* out, std::size_t maxFrames) noexcept {
    if (!started()) return 0;
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const auto n = std::min<std::uint64_t>(head_.load(std::memory_order_acquire) - tail, maxFrames);
    const std::size_t at = static_cast<std::size_t>(tail) & kMask;
    const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(n), kCapacityFrames - at);
    std::copy(ring_.get() + 2 * at, ring_.get() + 2 * (at + first), out);
    std::copy(ring_.get(), ring_.get() + 2 * (static_cast<std::size_t>(n) - first), out + 2 * first);
    tail_.store(tail + n, std::memory_order_release);
    return static_cast<std::size_t>(n);
}

bool RecordTap::nextEvent(Event& event) noexcept {
    if (!started()) return false;
    for (;;) {
        const std::uint64_t tail = eventTail_.load(std::memory_order_relaxed);
        if (tail == eventHead_.load(std::memory_order_acquire)) return false;
        event = events_[static_cast<std::size_t>(tail) & kEventMask];
        eventTail_.store(tail + 1, std::memory_order_release);
        if (event.session == lastSession_) return true; // else an earlier session's: skip it
    }
}

std::uint64_t RecordTap::framesCaptured() noexcept {
    if (!started()) return 0;
    return head_.load(std::memory_order_acquire) - sessionStart_.load(std::memory_order_relaxed);
}

std::uint64_t RecordTap::framesDropped() noexcept {
    return started() ? dropped_.load(std::memory_order_relaxed) : 0;
}

std::uint64_t RecordTap::eventsDropped() noexcept {
    return started() ? eventsLost_.load(std::memory_order_relaxed) : 0;
}

} // namespace padloom
