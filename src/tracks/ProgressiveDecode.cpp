#include "tracks/ProgressiveDecode.h"

#include "dsp/SharedState.h"
#include "tracks/TrackLoadError.h"

#include <algorithm>
#include <limits>
#include <thread>

#include <sched.h>

namespace padloom {
namespace {

constexpr int kScanBatch = 32; // packets read between two publishing steps

// What a lossy codec at its lowest bit rate makes of a byte, with room to spare; only
// lossless codecs storing silence go further.
constexpr std::int64_t kTypicalFramesPerByte = 128;
// Beyond any codec: a FLAC frame of silence holds 65535 frames in about a dozen bytes.
constexpr std::int64_t kMostFramesPerByte = 8192;
constexpr std::int64_t kSlackSeconds = 10;
constexpr std::int64_t kEarlyEndSeconds = 2; // shorter than announced by more (and 1 %): cut

// The cores this process may run on: a CPU set (taskset, a container's cgroup) can allow
// fewer than the machine has, and more decoders than cores only crowd out the reading thread.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

ProgressiveDecode::ProgressiveDecode(FfmpegSource& source, int pieces, bool analyse, const LoadProgress* progress,
                                     Playable playable)
    : source_(source), wantedPieces_(pieces), analyse_(analyse), progress_(progress), playable_(std::move(playable)) {}

ProgressiveDecode::~ProgressiveDecode() {
    pump_.reset();
    if (decoders_) decoders_->stopAll();
    // A track the audio thread may be playing must not wait for frames that never come.
    if (buffer_ && buffer_->loading()) buffer_->complete(chainEnd_);
}

TrackBufferPtr ProgressiveDecode::run(WaveformPtr* wave) {
    stream_ = source_.describeStream();
    rate_ = stream_.sampleRate;
    reserveBuffer();

    const int count = PiecePlanner::pieceCount(stream_.splittable, expected_, rate_, wantedPieces_, usableCores());
    report_.segments = count;
    planner_.emplace(expected_, count);
    decoders_.emplace(store_, stream_, PieceDecoders::Target{buffer_.get(), rate_, limitFrames_, limit_}, count,
                      [this] { signal(); });
    if (analyse_) {
        // Handing the track out wakes the reading thread, which then starts the other pieces.
        pump_.emplace(buffer_, rate_, progress_, playable_, [this] { signal(); });
        pump_->start();
    }
    const bool handsOutEarly = pump_ && pump_->handsOutEarly();
    // Until the first second is out, the first piece has the machine to itself.
    decoders_->launchFirst();
    if (!handsOutEarly) decoders_->launchRest();

    scan();
    decoders_->launchRest();
    // Until every piece is decoded and checked (a retry starts one again).
    for (;;) {
        step();
        if (cursor_ == decoders_->size()) break;
        waitForWorkers();
    }
    if (chainEnd_ == 0) throw TrackLoadError(damaged_ ? TrackLoadError::Kind::unreadable : TrackLoadError::Kind::empty);
    // Nothing may write past the end once it is final.
    if (cutShort_) decoders_->stopAll();
    buffer_->complete(chainEnd_);
    TrackBufferPtr result = buffer_;
    if (pump_) *wave = pump_->finish(result);
    return result;
}

// The announced length sizes the buffer where it is credible: read from the stream's header
// (not guessed from the bit rate) and no more than the file's bytes could hold (a damaged
// header can claim anything). Otherwise the length shown is bounded by what a typical codec
// makes of the bytes, and so is the buffer at first.
void ProgressiveDecode::reserveBuffer() {
    const std::int64_t bytes = source_.fileBytes();
    const std::int64_t announced = source_.announcedFrames(rate_);
    announcedCredible_ = announced > 0 && !source_.lengthGuessedFromBitRate() &&
                         (bytes <= 0 || announced / bytes <= kMostFramesPerByte);
    const std::int64_t typicalMost =
        bytes > 0 ? bytes * kTypicalFramesPerByte + rate_ * kSlackSeconds : std::numeric_limits<std::int64_t>::max();
    const std::int64_t expected = announcedCredible_ ? announced : std::min(announced, typicalMost);
    announced_ = announced;
    expected_ = expected;
    limit_ = MemoryBudget::trackLimit();
    limitFrames_ = limit_.bytes / MemoryBudget::sampleBytes(1);
    if (expected > limitFrames_) throw TrackTooLargeError(MemoryBudget::refusal(expected, rate_, limit_));
    // Under an address-space limit the room is what the process may still map.
    const MemoryBudget::Limit mappable = MemoryBudget::mappable();
    const std::int64_t mappableFrames =
        mappable.bytes / MemoryBudget::sampleBytes(1) - 2 * TrackBuffer::kGuardFrames;
    if (mappableFrames < limitFrames_) {
        limit_ = mappable;
        limitFrames_ = std::max<std::int64_t>(mappableFrames, 0);
        if (expected > limitFrames_) throw TrackTooLargeError(MemoryBudget::refusal(expected, rate_, limit_));
    }
    // The buffer opens at the length expected (with room to spare) and grows within the
    // budget when the file holds more. A credible length bounds the growth too (twice it), so
    // that under an address-space limit the other deck keeps its share.
    const std::int64_t room = std::min(
        limitFrames_, announcedCredible_ ? announced + announced / 8 + rate_ * kSlackSeconds : typicalMost);
    const std::int64_t most =
        announcedCredible_ ? std::min(limitFrames_, 2 * announced + rate_ * kSlackSeconds) : limitFrames_;
    try {
        buffer_ = TrackBuffer::reserve(room, rate_, expected, most);
    } catch (const std::bad_alloc&) {
        throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
    }
}

TrackLoader::DecodeReport ProgressiveDecode::report() const {
    TrackLoader::DecodeReport r = report_;
    r.damagedAfter = damagedAfter();
    return r;
}

// Where the file ended early: the seconds decoded when the stream stopped well short of the
// length its header gave, or short of any announced length after damaged data. A damaged
// stretch inside the file costs a little of the length; that is not an early end.
std::optional<double> ProgressiveDecode::damagedAfter() const {
    const std::int64_t missing = announced_ - chainEnd_;
    const bool short_ =
        announced_ > 0 && missing > std::max<std::int64_t>(rate_ * kEarlyEndSeconds, announced_ / 100);
    if (!short_ || !(announcedCredible_ || damaged_)) return std::nullopt;
    return static_cast<double>(chainEnd_) / rate_;
}

// Reads every packet of the stream into the store, publishing as it goes.
void ProgressiveDecode::scan() {
    std::unique_ptr<AVPacket, AvPacketFree> packet(av_packet_alloc());
    if (!packet) throwAvError(AVERROR(ENOMEM));
    const bool handsOutEarly = pump_ && pump_->handsOutEarly();
    int batch = 0;
    for (;;) {
        const int err = source_.next(packet.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) {
            // A read that fails after audio came is a damaged or cut file: what came plays.
            if (planner_->frames() == 0 || err == AVERROR(ENOMEM)) throwAvError(err);
            damaged_ = true;
            break;
        }
        const PacketPlace place = planner_->place(FfmpegSource::timing(*packet, stream_));
        store_.add(*packet, place.start, place.count, place.piece);
        av_packet_unref(packet.get());
        if (++batch == kScanBatch) {
            batch = 0;
            store_.flush();
            step();
            // Before the track is handed out, reading far ahead only takes time from the
            // decoder of its first second: wait while that one still has a second to go.
            while (handsOutEarly && !pump_->handedOut() && chainEnd_ + rate_ < planner_->frames() &&
                   !(*decoders_)[0].done.load(kAcquire)) {
                waitForWorkers();
                step();
            }
        }
    }
    store_.finish();
}

void ProgressiveDecode::signal() {
    {
        const std::lock_guard lock(mutex_);
        ++events_;
    }
    wake_.notify_one();
}

void ProgressiveDecode::waitForWorkers() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return events_ != seen_; });
    seen_ = events_;
}

// Publishes what is decoded without a gap and lets the analysis follow.
void ProgressiveDecode::step() {
    if (progress_ && progress_->cancelled && progress_->cancelled()) throw LoadCancelled();
    PieceDecoders& decoders = *decoders_;
    while (cursor_ < decoders.size()) {
        Piece& piece = decoders[cursor_];
        const bool done = piece.done.load(kAcquire);
        const std::int64_t start = piece.start.load(kAcquire);
        if (start < 0) {
            if (!done) break;
            if (piece.error && !endsHere(piece.error)) std::rethrow_exception(piece.error);
            if (piece.error) break;
            ++cursor_; // empty: the stream ended before it
            continue;
        }
        // Every packet before a piece matched its prediction, so it starts where the one
        // before ended. A retried piece counts again from its start: the end only grows.
        chainEnd_ = std::max(chainEnd_, start + piece.written.load(kAcquire));
        if (!done) break;
        if (piece.error && !endsHere(piece.error)) std::rethrow_exception(piece.error);
        if (piece.error) break;
        damaged_ = damaged_ || piece.damaged;
        if (piece.mismatch) {
            // Decoded again as the tail of the stream, writing only past what is final.
            if (stream_.releaseEarly) throw TrackLoadError(TrackLoadError::Kind::unreadable);
            ++report_.retried;
            decoders.retryFrom(cursor_, chainEnd_);
            break;
        }
        ++cursor_;
        // Packets before the next piece's pre-roll are never needed again, even by a retry.
        if (!stream_.releaseEarly && cursor_ < decoders.size()) {
            if (const std::int64_t next = decoders[cursor_].first.load(kRelaxed); next > 0)
                store_.releaseBefore(PiecePlanner::decodeFrom(next, stream_.preroll));
        }
    }
    decoders.watch(cursor_);
    const bool finished = cursor_ == decoders.size();
    // The last few frames stay unpublished while decoding goes on: the interpolator reads
    // two frames past the published end, and the writer may still be there.
    buffer_->publish(chainEnd_ - TrackBuffer::kGuardFrames);
    if (pump_) {
        pump_->offer(finished ? chainEnd_ : buffer_->frames());
        if (pump_->handedOut()) decoders.launchRest();
    }
}

// Whether a piece's failure ends the track where the decoded part ends instead of failing
// the load: the decoder gave up on damaged data after some audio came.
bool ProgressiveDecode::endsHere(const std::exception_ptr& error) {
    if (chainEnd_ == 0) return false;
    try {
        std::rethrow_exception(error);
    } catch (const DecoderError& e) {
        if (e.code() == AVERROR(ENOMEM)) return false;
    } catch (const TrackLoadError& e) {
        if (e.kind() != TrackLoadError::Kind::unreadable) return false;
    } catch (...) {
        return false;
    }
    damaged_ = true;
    cutShort_ = true;
    cursor_ = decoders_->size();
    return true;
}

} // namespace padloom
