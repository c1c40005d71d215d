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

// Opens room for `frames`: a minute more than needed, or twice the room, whichever is more.
// Any decoding thread may ask; the buffer serialises its growth.
bool PieceDecoders::growFor(std::int64_t frames) {
    TrackBuffer& buffer = *target_.buffer;
    const std::int64_t wanted = std::max(frames + kGrowthSeconds * target_.sampleRate, 2 * buffer.capacity());
    return buffer.grow(std::min(wanted, buffer.most())) && buffer.capacity() >= frames;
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
    // Packets come from the store a batch at a time: one lock per batch, not per packet.
    std::vector<PacketStore::Entry> batch;
    std::int64_t batchFirst = 0;
    const auto packetAt = [&](std::int64_t j) -> const PacketStore::Entry* {
        if (batch.empty() || j < batchFirst || j - batchFirst >= static_cast<std::int64_t>(batch.size())) {
            batchFirst = j;
            if (!store_.take(j, piece.stop, batch, kTakeBatch)) return nullptr;
        }
        return &batch[static_cast<std::size_t>(j - batchFirst)];
    };
    const PacketStore::Entry* head = packetAt(first);
    if (!head) {
        piece.empty = true;
        return;
    }
    const std::int64_t start = head->start;
    piece.start.store(start, kRelease);

    // One piece of a codec without pre-roll may use the decoder's own frame threads; with
    // pre-roll, each packet's samples must come out right after it goes in.
    const bool alone = pieces_.size() == 1 && stream_.preroll == 0;
    CodecPtr codec = openDecoder(stream_, alone ? 0 : 1);
    std::unique_ptr<AVFrame, AvFrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, AvPacketFree> carrier(av_packet_alloc());
    if (!frame || !carrier) throwAvError(AVERROR(ENOMEM));
    SampleConverter converter;
    TrackBuffer& buffer = *target_.buffer;
    float* const left = buffer.left;
    float* const right = buffer.right;
    std::int64_t pos = start;
    bool skipping = true; // inside the pre-roll

    // Writes what the decoder has for `entry` (nullptr when draining at the end); false when
    // it gave more than the packet's prediction.
    const auto take = [&](const PacketStore::Entry* entry) {
        for (;;) {
            const int err = avcodec_receive_frame(codec.get(), frame.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
            if (err == AVERROR_INVALIDDATA) {
                if (!skipping) piece.damaged = true;
                continue;
            }
            if (err < 0) throwAvError(err);
            const std::int64_t n = frame->nb_samples;
            if (!skipping && n > 0 && frame->ch_layout.nb_channels > 0) {
                if (!piece.last && entry && pos + n > entry->start + entry->count) return false;
                if (pos + n > buffer.capacity() && !growFor(pos + n)) {
                    if (pos + n > target_.limitFrames)
                        throw TrackTooLargeError(MemoryBudget::refusal(pos + n, target_.sampleRate, target_.limit));
                    // Twice what the header said: the header is wrong, the stream odd.
                    if (pos + n > buffer.most()) throw TrackLoadError(TrackLoadError::Kind::unreadable);
                    throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
                }
                const auto [l, r] = converter.convert(frame.get());
                const std::int64_t skip = std::clamp<std::int64_t>(piece.skipBelow - pos, 0, n);
                if (skip < n) {
                    copyFinite(left + pos + skip, l + skip, n - skip);
                    copyFinite(right + pos + skip, r + skip, n - skip);
                }
                pos += n;
                piece.written.store(pos - start, kRelease);
            }
            av_frame_unref(frame.get());
        }
    };

    int sinceSignal = 0;
    for (std::int64_t j = PiecePlanner::decodeFrom(first, stream_.preroll);; ++j) {
        const PacketStore::Entry* entry = packetAt(j);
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
        if (!take(entry) || (!skipping && !piece.last && pos != entry->start + entry->count)) {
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
        take(nullptr);
    }
}

} // namespace padloom
