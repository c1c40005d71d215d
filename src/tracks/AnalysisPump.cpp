#include "tracks/AnalysisPump.h"

#include "dsp/SharedState.h"

#include <algorithm>
#include <cmath>
#include <chrono>

namespace padloom {

AnalysisPump::AnalysisPump(TrackBufferPtr buffer, int sampleRate, const LoadProgress* progress, Playable playable,
                           std::function<void()> handedOut)
    : buffer_(std::move(buffer)), rate_(sampleRate), progress_(progress),
      known_(progress ? progress->known : nullptr), playable_(std::move(playable)),
      handedOut_(std::move(handedOut)), analysis_(sampleRate) {}

AnalysisPump::~AnalysisPump() { stop(true); }

void AnalysisPump::start() { thread_ = std::thread([this] { run(); }); }

void AnalysisPump::offer(std::int64_t frames) {
    {
        const std::lock_guard lock(mutex_);
        analysable_ = frames;
    }
    wake_.notify_one();
}

WaveformPtr AnalysisPump::finish(const TrackBufferPtr& whole) {
    stop(false);
    WaveformPtr wave = known_;
    // A kept analysis of another length than the samples decoded now (another decoder gave
    // other samples) would misplace every beat: the track is analysed after all.
    const double decoded = static_cast<double>(whole->frames()) / rate_;
    if (!known_ || std::abs(known_->duration - decoded) > kKnownLengthTolerance)
        wave = known_ ? Analyzer::analyze(*whole, std::nullopt, 0.0) : analysis_.finish(*whole, std::nullopt, 0.0);
    if (!playableSent_.load(kAcquire) && playable_) {
        playableSent_.store(true, kRelaxed);
        playable_(whole, wave);
    }
    return wave;
}

void AnalysisPump::run() noexcept {
    try {
        auto lastSnapshot = std::chrono::steady_clock::now();
        for (;;) {
            std::int64_t until = 0;
            {
                std::unique_lock lock(mutex_);
                const std::int64_t done = known_ ? knownSeen_ : analysis_.frames();
                wake_.wait(lock, [&] { return stop_ || final_ || analysable_ > done; });
                if (stop_) return;
                until = analysable_;
                if (final_ && until <= done) return;
            }
            if (known_) {
                // Nothing to analyse: the track goes out once its first second is there, and
                // the thread has no more to do.
                if (!playableSent_.load(kRelaxed) && playable_ && buffer_->frames() >= kPlayableSeconds * rate_) {
                    playable_(buffer_, known_);
                    playableSent_.store(true, kRelease);
                    if (handedOut_) handedOut_();
                    return;
                }
                knownSeen_ = until; // waits for the next offer
                continue;
            }
            const std::int64_t from = analysis_.frames();
            const std::int64_t to =
                std::min<std::int64_t>(until, from + static_cast<std::int64_t>(kAnalysisSliceSeconds * rate_));
            if (to > from) analysis_.add(buffer_->left, buffer_->right, from, to);
            const auto now = std::chrono::steady_clock::now();
            if (!playableSent_.load(kRelaxed) && playable_ && buffer_->frames() >= kPlayableSeconds * rate_) {
                lastSnapshot = now;
                playable_(buffer_, analysis_.snapshot(buffer_->expectedFrames()));
                playableSent_.store(true, kRelease);
                if (handedOut_) handedOut_();
            } else if (playableSent_.load(kRelaxed) && progress_ && progress_->analysed &&
                       now - lastSnapshot >= std::chrono::duration<double>(kSnapshotSeconds)) {
                lastSnapshot = now;
                progress_->analysed(analysis_.snapshot(buffer_->expectedFrames()));
            }
        }
    } catch (...) {
        error_ = std::current_exception();
    }
}

// Lets the thread finish what was offered (or stop at once) and waits for it.
void AnalysisPump::stop(bool now) {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        (now ? stop_ : final_) = true;
    }
    wake_.notify_one();
    thread_.join();
    if (!now && error_) std::rethrow_exception(error_);
}

} // namespace padloom
