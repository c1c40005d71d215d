#pragma once

#include "dsp/Biquad.h"
#include "dsp/Kernels.h"
#include "dsp/KeyLockStretcher.h"
#include "dsp/SharedState.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace padloom {

/// The stereo output of the two decks: play-head motion (play, scratch servo, coasting,
/// loops), four-point interpolation or, under key lock, a stretcher, trim, EQ, filter, faders,
/// crossfader, master gain and a soft clipper, in chunks of at most 64 frames. Everything is
/// allocated at construction.
class MixerDSP {
public:
    /// Allocates the shared records and scratch buffers for output at `sampleRate` Hz.
    explicit MixerDSP(double sampleRate, Kernels kernels = Kernels::widest);
    ~MixerDSP();
    MixerDSP(const MixerDSP&) = delete;
    MixerDSP& operator=(const MixerDSP&) = delete;

    /// Fills `frames` samples of each channel; nothing for frames ≤ 0. audio thread only.
    void render(int frames, float* outL, float* outR) noexcept;
    /// The same, and the headphone mix into `phonesL`/`phonesR` when they are not null: the
    /// cued decks before their faders blended with the master, at the headphone level.
    /// audio thread only.
    void render(int frames, float* outL, float* outR, float* phonesL, float* phonesR) noexcept;

    /// The shared record of deck 0 or 1; fixed address for the mixer's lifetime.
    DeckShared& deck(int index) const { return decks_[index]; }
    /// The shared master record.
    MasterShared& master() const { return *master_; }
    /// Output rate in Hz.
    double sampleRate() const { return sampleRate_; }
    /// Moves the output to another rate, for an output device that runs at another one. Only
    /// while nothing renders: the caller hands the mixer to the next render with a release.
    void setSampleRate(double sampleRate);

    /// Frames per processing chunk: bounds the scratch buffers and the parameter latency.
    static constexpr int kChunk = 64;

    /// Crossfader gains {deck 0, deck 1} for position `x`: both full in the middle, each
    /// falling along a quarter cosine over the far half; NaN counts as the right end.
    static std::pair<float, float> crossfaderGains(float x) noexcept;
    /// Master soft clipper: clamps to ±1.5, then x − (4/27)·x³ (±1.5 maps to ±1).
    static float softClip(float x) noexcept;
    /// EQ knob curve in dB for knob `u` and cut depth `cutDb`: +6 dB at 1, 0 dB at 0.5,
    /// −cutDb at 0 and below.
    static double eqGainDb(double u, double cutDb) noexcept;

    /// The audio thread's private state of one deck.
    struct DeckRT {
        double pos = 0;  ///< play head, track frames
        double rate = 0; ///< play-head advance per output frame, track frames
        bool wasScratching = false;
        bool coasting = false;
        double anchorPos = 0;
        double anchorAccum = 0;
        std::uint32_t lastScratchSeq = 0;
        double sinceEvent = 1e9;
        double eventInterval = 0;
        std::uint32_t lastSeekSeq = 0;
        std::uint32_t lastTrackSeq = 0;
        float fade = 1.0f;
        float gain = 0.0f;
        float lowS = 0.5f, midS = 0.5f, highS = 0.5f;
        float filterS = 0.0f;
        float lowC = -1.0f, midC = -1.0f, highC = -1.0f;
        float filterC = -9.0f;
        bool filterOn = false;
        Biquad low, mid, high, filt;
        float pathMix = 0.0f;       ///< 0 plays as a record … 1 through the stretcher
        bool stretchAligned = false; ///< the stretcher's next frame is the play head's
        double feedPos = 0;         ///< the next track frame the stretcher is fed
    };

    /// Read-only view of a deck's private state, for tests.
    const DeckRT& deckRT(int index) const { return rt_[index]; }

private:
    /// One deck's part of the chunk in progress.
    struct Voice {
        bool active = false; ///< the deck has a playable track
        float gainFrom = 0;  ///< channel gain before the chunk's first frame
        float gainTo = 0;    ///< channel gain at its last frame
    };

    Voice renderVoice(int d, int count, float xfGain) noexcept;
    void stretchChunk(int d, const float* trackL, const float* trackR, double last,
                      double speedScale, double startPos, double speed, bool follow,
                      int count) noexcept;
    void feedStretcher(KeyLockStretcher& k, DeckRT& r, const float* trackL, const float* trackR,
                       double last, double speedScale) noexcept;
    void updateSections(DeckRT& r, float low, float mid, float high, float filter,
                        int count) noexcept;
    void mixVoices(const Voice (&voices)[2], int count, float* outL, float* outR) noexcept;
    void mixPhones(const Voice (&voices)[2], int count, const float* outL, const float* outR,
                   float* phonesL, float* phonesR) noexcept;

    double sampleRate_;
    DeckShared* decks_;
    MasterShared* master_;
    DeckRT* rt_;
    // Both decks' samples of the chunk in progress, one frame after the other: deck 0 left,
    // deck 0 right, deck 1 left, deck 1 right. Both decks' filter sections then run side by
    // side over it.
    static constexpr int kLanes = 4;
    alignas(16) float voices_[kLanes * kChunk] = {};
    // Per-frame play head and read gain of the deck chunk in progress: the motion loop fills
    // them, then a separate loop reads the track, which keeps both loops tight. (A settled
    // head on an AVX2 machine skips them: it moves inside the reader.)
    double headPos_[kChunk] = {};
    float headGain_[kChunk] = {};
    // Key lock: one stretcher per deck, its feed block's read heads and gains (all 1), and
    // the chunk in progress as it comes out of the stretcher, left and right interleaved.
    std::unique_ptr<KeyLockStretcher> stretchers_[2];
    double feedHeads_[KeyLockStretcher::kFeedFrames] = {};
    float feedGains_[KeyLockStretcher::kFeedFrames] = {};
    alignas(16) float stretched_[2 * kChunk] = {};
    float pathStep_; // path crossfade per frame
    double kScratch_, kStart_, kStop_, kRelease_, kCoast_, kPos_;
    float fadeStep_;
    float knobStepFull_; // knob smoothing over a full chunk, the common case
    bool wide_; // run the AVX2 copies of the interpolator and the filter sections
};

} // namespace padloom
