#pragma once

#include "dsp/TrackBuffer.h"
#include "tracks/AnalysisPump.h"
#include "tracks/FfmpegSource.h"
#include "tracks/LoadProgress.h"
#include "tracks/MemoryBudget.h"
#include "tracks/PacketStore.h"
#include "tracks/PieceDecoders.h"
#include "tracks/PiecePlanner.h"
#include "tracks/TrackLoader.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace padloom {

/// Decodes one stream whole, progressively and in pieces at once; its thread (the caller's)
/// is the reading thread.
///
/// The reading thread reads the file's packets in order and files them in a PacketStore, each
/// with the frame where its samples will start (PiecePlanner). Where the codec allows it, the
/// piece decoders (PieceDecoders) decode the stream's pieces at once straight into the track
/// buffer. Meanwhile the reading thread publishes the frames decoded without a gap from the
/// start and offers them to the analysis pump (AnalysisPump), which hands out the playable
/// track and newer analyses.
class ProgressiveDecode {
public:
    using Playable = AnalysisPump::Playable;

    /// `pieces` as TrackLoader::decode takes them; with `analyse`, the analysis runs beside
    /// and `playable` gets the track once its first second is decoded.
    ProgressiveDecode(FfmpegSource& source, int pieces, bool analyse, const LoadProgress* progress,
                      Playable playable);
    /// Stops every thread; a track still loading is completed at what is final.
    ~ProgressiveDecode();
    ProgressiveDecode(const ProgressiveDecode&) = delete;
    ProgressiveDecode& operator=(const ProgressiveDecode&) = delete;

    /// Decodes the chosen stream of the source whole; `wave` is set when analysing.
    TrackBufferPtr run(WaveformPtr* wave);
    /// How the decode went.
    TrackLoader::DecodeReport report() const;

private:
    void reserveBuffer();
    void scan();
    void step();
    void signal();
    void waitForWorkers();
    bool endsHere(const std::exception_ptr& error);
    std::optional<double> damagedAfter() const;

    FfmpegSource& source_;
    int wantedPieces_;
    bool analyse_;
    const LoadProgress* progress_;
    Playable playable_;
    StreamInfo stream_;
    int rate_ = 0;
    std::int64_t expected_ = 0;       // frames the buffer and the plan are laid out for
    std::int64_t limitFrames_ = 0;
    MemoryBudget::Limit limit_;
    std::int64_t announced_ = 0;      // frames the stream announced, 0 without a length
    bool announcedCredible_ = false;  // read from a header that the file's size bears out
    TrackBufferPtr buffer_;
    std::optional<PiecePlanner> planner_;
    PacketStore store_;
    std::optional<PieceDecoders> decoders_; // after the store: its threads use it
    std::size_t cursor_ = 0;       // first piece not yet decoded to its end
    std::int64_t chainEnd_ = 0;    // frames decoded without a gap from the start
    bool damaged_ = false;
    bool cutShort_ = false; // decoding gave up on damaged data: the track ends at chainEnd_
    TrackLoader::DecodeReport report_;
    std::mutex mutex_; // guards events_ between the pieces, the pump and the reading thread
    std::condition_variable wake_;
    std::uint64_t events_ = 0;
    std::uint64_t seen_ = 0;
    std::optional<AnalysisPump> pump_; // last, so that it stops before the rest goes
};

} // namespace padloom
