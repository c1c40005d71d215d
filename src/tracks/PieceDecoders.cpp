#include "tracks/PieceDecoders.h"

#include "dsp/SharedState.h"
#include "tracks/PiecePlanner.h"
#include "tracks/SampleConverter.h"
#include "tracks/TrackLoadError.h"

#include <algorithm>

namespace padloom {
namespace {

constexpr int kNotifyEvery = 8;         // packets a piece decodes between two signals
constexpr std::size_t kTakeBatch = 64;  // packets a piece takes from the store at once
constexpr std::int64_t kGrowthSeconds = 60; // the buffer grows by at least this much past need

// A piece's packets from the store a batch at a time: one lock per batch, not per packet.
class PacketCursor {
public:
    PacketCursor(PacketStore& store, const std::atomic<bool>& stop) : store_(store), stop_(stop) {}

    // Packet j, waiting until it is read; nullptr at the end of the stream or once stopped.
    const PacketStore::Entry* at(std::int64_t j) {
        if (batch_.empty() || j < first_ || j - first_ >= static_cast<std::int64_t>(batch_.size())) {
            first_ = j;
            if (!store_.take(j, stop_, batch_, kTakeBatch)) return nullptr;
        }
        return &batch_[static_cast<std::size_t>(j - first_)];
    }

private:
    PacketStore& store_;
    const std::atomic<bool>& stop_;
    std::vector<PacketStore::Entry> batch_;
    std::int64_t first_ = 0;
};

// Writes a piece's decoded frames into the track from its start on, growing the buffer when
// the stream holds more than it was opened for.
class PieceWriter {
public:
    PieceWriter(Piece& piece, const PieceDecoders::Target& target, std::int64_t start)
        : piece_(piece), target_(target), buffer_(*target.buffer), start_(start), pos_(start) {
        piece.start.store(start, kRelease);
    }

    // Writes one frame of `entry` (nullptr when draining at the end); false when it runs past
    // the packet's predicted samples in a piece whose counts are checked.
    bool write(const AVFrame& frame, const PacketStore::Entry* entry) {
        const std::int64_t n = frame.nb_samples;
        if (!piece_.last && entry && pos_ + n > entry->start + entry->count) return false;
        if (pos_ + n > buffer_.capacity() && !growFor(pos_ + n)) {
            if (pos_ + n > target_.limitFrames)
                throw TrackTooLargeError(MemoryBudget::refusal(pos_ + n, target_.sampleRate, target_.limit));
            // Twice what the header said: the header is wrong, the stream odd.
            if (pos_ + n > buffer_.most()) throw TrackLoadError(TrackLoadError::Kind::unreadable);
            throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
        }
        const auto [l, r] = converter_.convert(&frame);
        // A retried piece decodes again what is final already and writes only past it.
        const std::int64_t skip = std::clamp<std::int64_t>(piece_.skipBelow - pos_, 0, n);
        if (skip < n) {
            copyFinite(buffer_.left + pos_ + skip, l + skip, n - skip);
            copyFinite(buffer_.right + pos_ + skip, r + skip, n - skip);
        }
        pos_ += n;
        piece_.written.store(pos_ - start_, kRelease);
        return true;
    }

    // Frame where the next sample goes.
    std::int64_t position() const { return pos_; }

private:
    // Opens room for `frames`: a minute more than needed, or twice the room, whichever is
    // more. Any decoding thread may ask; the buffer serialises its growth.
    bool growFor(std::int64_t frames) {
        const std::int64_t wanted =
            std::max(frames + kGrowthSeconds * target_.sampleRate, 2 * buffer_.capacity());
        return buffer_.grow(std::min(wanted, buffer_.most())) && buffer_.capacity() >= frames;
    }

    Piece& piece_;
    const PieceDecoders::Target& target_;
    TrackBuffer& buffer_;
    const std::int64_t start_;
    std::int64_t pos_;
    SampleConverter converter_;
};

} // namespace

PieceDecoders::PieceDecoders(PacketStore& store, const StreamInfo& stream, Target target, int count,
                             std::function<void()> progressed)
    : store_(store), stream_(stream), target_(target), progressed_(std::move(progressed)) {
    for (int k = 0; k < count; ++k) {
        auto piece = std::make_unique<Piece>();
        piece->index = k;
        piece->last = k == count - 1;
        pieces_.push_back(std::move(piece));
    }
}

PieceDecoders::~PieceDecoders() { stopAll(); }

void PieceDecoders::launchFirst() { launch(*pieces_.front()); }

void PieceDecoders::launchRest() {
    if (restLaunched_) return;
    restLaunched_ = true;
    for (std::size_t k = 1; k < pieces_.size(); ++k) launch(*pieces_[k]);
}

void PieceDecoders::retryFrom(std::size_t k, std::int64_t finalBelow) {
    for (std::size_t i = k + 1; i < pieces_.size(); ++i) pieces_[i]->stop.store(true, kRelaxed);
    store_.wakeAll();
    for (std::size_t i = k; i < pieces_.size(); ++i)
        if (pieces_[i]->thread.joinable()) pieces_[i]->thread.join();
    pieces_.resize(k + 1);
    Piece& piece = *pieces_[k];
    piece.last = true;
    piece.mismatch = false;
    piece.skipBelow = finalBelow;
    piece.written.store(0, kRelaxed);
    launch(piece);
}

void PieceDecoders::stopAll() {
    for (auto& piece : pieces_) piece->stop.store(true, kRelaxed);
    store_.wakeAll();
    for (auto& piece : pieces_)
        if (piece->thread.joinable()) piece->thread.join();
}

void PieceDecoders::launch(Piece& piece) {
    piece.done.store(false, kRelaxed);
    piece.thread = std::thread([this, &piece] { run(piece); });
}

void PieceDecoders::run(Piece& piece) noexcept {
    try {
        decode(piece);
    } catch (...) {
        piece.error = std::current_exception();
    }
    piece.done.store(true, kRelease);
    progressed_();
}

void PieceDecoders::decode(Piece& piece) {
    std::int64_t first = piece.first.load(kRelaxed);
    if (first < 0) {
        first = piece.index == 0 ? 0 : store_.firstOf(piece.index, piece.stop);
        if (first < 0) {
            piece.empty = true;
            return;
        }
        piece.first.store(first, kRelaxed);
    }
    PacketCursor packets(store_, piece.stop);
    const PacketStore::Entry* head = packets.at(first);
    if (!head) {
        piece.empty = true;
        return;
    }
    PieceWriter writer(piece, target_, head->start);

    // One piece of a codec without pre-roll may use the decoder's own frame threads; with
    // pre-roll, each packet's samples must come out right after it goes in.
    const bool alone = pieces_.size() == 1 && stream_.preroll == 0;
    CodecPtr codec = openDecoder(stream_, alone ? 0 : 1);
    std::unique_ptr<AVFrame, AvFrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, AvPacketFree> carrier(av_packet_alloc());
    if (!frame || !carrier) throwAvError(AVERROR(ENOMEM));
    bool skipping = true; // inside the pre-roll

    // Writes what the decoder has for `entry` (nullptr when draining at the end); false when
    // it gave more than the packet's prediction.
    const auto receive = [&](const PacketStore::Entry* entry) {
        for (;;) {
            const int err = avcodec_receive_frame(codec.get(), frame.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
            if (err == AVERROR_INVALIDDATA) {
                if (!skipping) piece.damaged = true;
                continue;
            }
            if (err < 0) throwAvError(err);
            if (!skipping && frame->nb_samples > 0 && frame->ch_layout.nb_channels > 0 &&
                !writer.write(*frame, entry))
                return false;
            av_frame_unref(frame.get());
        }
    };

    int sinceSignal = 0;
    for (std::int64_t j = PiecePlanner::decodeFrom(first, stream_.preroll);; ++j) {
        const PacketStore::Entry* entry = packets.at(j);
        if (!entry) break;
        if (!PiecePlanner::takes(piece.index, piece.last, entry->segment)) break;
        if (entry->gone) throw TrackLoadError(TrackLoadError::Kind::unreadable);
        skipping = j < first;
        const int err = avcodec_send_packet(codec.get(), PacketStore::carry(*entry, carrier.get()));
        if (err == AVERROR_INVALIDDATA) {
            if (!skipping) piece.damaged = true;
        } else if (err < 0 && err != AVERROR_EOF) {
            throwAvError(err);
        }
        if (!receive(entry) || (!skipping && !piece.last && writer.position() != entry->start + entry->count)) {
            piece.mismatch = true;
            return;
        }
        if (stream_.releaseEarly && !skipping) store_.release(j);
        if (++sinceSignal >= kNotifyEvery && piece.index == watched_.load(kRelaxed)) {
            sinceSignal = 0;
            progressed_();
        }
    }
    if (piece.last && !piece.stop.load(kRelaxed)) {
        skipping = false;
        const int err = avcodec_send_packet(codec.get(), nullptr);
        if (err < 0 && err != AVERROR_EOF) throwAvError(err);
        receive(nullptr);
    }
}

} // namespace padloom
