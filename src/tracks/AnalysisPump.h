#pragma once

#include "dsp/TrackBuffer.h"
#include "tracks/Analyzer.h"
#include "tracks/LoadProgress.h"
#include "tracks/Waveform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace padloom {

/// The analysis thread of a progressive load. It follows the frames the reading thread offers
/// (final frames of the track buffer, from the start without a gap), analyses them in slices,
/// hands out the playable track once the first second is there, and newer analyses while the
/// load goes on. The analysis it finishes is the Waveform of the whole track. Given a known
/// analysis (`progress->known`), it analyses nothing and hands that one out instead.
class AnalysisPump {
public:
    using Playable = std::function<void(const TrackBufferPtr&, WaveformPtr)>;

    static constexpr double kPlayableSeconds = 1.0;     ///< decoded before a deck gets the track
    static constexpr double kSnapshotSeconds = 0.2;     ///< between two analyses handed out while loading
    static constexpr double kAnalysisSliceSeconds = 10; ///< analysed per step, so publishing never lags
    /// How far a kept analysis's length may be from the samples decoded before it is not used.
    static constexpr double kKnownLengthTolerance = 0.05;

    /// Analyses `buffer` at `sampleRate` Hz. `playable` (may be empty) gets the track once;
    /// `progress->analysed` (when set) the analyses in between; `handedOut` is called on the
    /// pump's thread right after the playable track went out.
    AnalysisPump(TrackBufferPtr buffer, int sampleRate, const LoadProgress* progress, Playable playable,
                 std::function<void()> handedOut);
    /// Stops the thread at once.
    ~AnalysisPump();
    AnalysisPump(const AnalysisPump&) = delete;
    AnalysisPump& operator=(const AnalysisPump&) = delete;

    /// Starts the thread. reading thread only
    void start();
    /// Frames 0 … frames − 1 are final and may be analysed (frames only grows). reading thread only
    void offer(std::int64_t frames);
    /// Whether the track goes out before the load ends (someone takes it).
    bool handsOutEarly() const { return static_cast<bool>(playable_); }
    /// Whether the playable track went out. any thread
    bool handedOut() const { return playableSent_.load(std::memory_order_acquire); }
    /// Lets the thread analyse what was offered and waits for it (rethrowing its failure), then
    /// completes the analysis over `whole` and hands the track out if that has not happened.
    /// reading thread only
    WaveformPtr finish(const TrackBufferPtr& whole);

private:
    void run() noexcept;
    void stop(bool now);

    TrackBufferPtr buffer_;
    int rate_;
    const LoadProgress* progress_;
    WaveformPtr known_;
    Playable playable_;
    std::function<void()> handedOut_;
    Analyzer::StreamingAnalysis analysis_;
    std::atomic<bool> playableSent_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t analysable_ = 0; // guarded by mutex_: frames it may analyse
    std::int64_t knownSeen_ = 0;  // pump thread only: frames offered so far, with a known analysis
    bool final_ = false;          // guarded by mutex_: nothing more will come
    bool stop_ = false;           // guarded by mutex_
    std::exception_ptr error_;
    std::thread thread_;          // last, so that it stops before the rest goes
};

} // namespace padloom
