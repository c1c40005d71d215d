#pragma once

#include "dsp/ChannelSections.h"
#include "dsp/DeckSnapshot.h"
#include "dsp/Kernels.h"
#include "dsp/KeyLockPath.h"
#include "dsp/PlayHead.h"
#include "dsp/SharedState.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace padloom {

/// The stereo output of the two decks, and the headphone mix, in chunks of at most 64 frames.
/// Each deck's voice runs in stages: a snapshot of its shared record, the play head (play,
/// loops, scratch servo, bend), the interpolating reader or, under key lock, the stretcher,
/// then trim, EQ and filter; the mix applies faders, crossfader, master gain and a soft
/// clipper, and builds the headphone bus. Everything is allocated at construction.
class MixerDSP {
public:
    /// Allocates the shared records and scratch buffers for output at `sampleRate` Hz.
    explicit MixerDSP(double sampleRate, Kernels kernels = Kernels::widest);
    ~MixerDSP();
    MixerDSP(const MixerDSP&) = delete;
    MixerDSP& operator=(const MixerDSP&) = delete;

    /// Fills `frames` samples of each channel; nothing for frames ≤ 0. audio thread only.
    void render(int frames, float* outL, float* outR) noexcept;
    /// The same, and the headphone mix of the same frames into phonesL and phonesR: the decks
    /// whose headphoneCue is on, after trim, EQ and filter and before their faders, blended
    /// with the master as rendered (MixerDSP.cpp gives the blend law). With either phones
    /// pointer null no headphone work is done. audio thread only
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
    static double eqGainDb(double u, double cutDb) noexcept {
        return ChannelSections::eqGainDb(u, cutDb);
    }

    /// The audio thread's private state of one deck: its play head, its EQ and filter, its
    /// key-lock path, and what it last took from the main thread.
    struct DeckRT : HeadState, ChannelSections, KeyLockState {
        std::uint32_t lastSeekSeq = 0;
        std::uint32_t lastTrackSeq = 0;
        float gain = 0.0f;    ///< channel gain (fader² × crossfader) at the chunk's last frame
        float cueGain = 0.0f; ///< headphone cue gain, 0 or 1, at the chunk's last frame
    };

    /// Read-only view of a deck's private state, for tests.
    const DeckRT& deckRT(int index) const { return rt_[index]; }

private:
    /// One deck's part of the chunk in progress.
    struct Voice {
        bool active = false; ///< the deck has a playable track
        float gainFrom = 0;  ///< channel gain before the chunk's first frame
        float gainTo = 0;    ///< channel gain at its last frame
        float cueFrom = 0;   ///< headphone cue gain before the chunk's first frame
        float cueTo = 0;     ///< headphone cue gain at its last frame
    };

    Voice renderVoice(int d, int count, float xfGain) noexcept;
    bool takeJumps(int d, const DeckSnapshot& s, const TrackSpan& t) noexcept;
    template <bool Phones>
    void mixVoices(const Voice (&voices)[2], int count, float* outL, float* outR, float* phonesL,
                   float* phonesR) noexcept;

    double sampleRate_;
    DeckShared* decks_;
    MasterShared* master_;
    DeckRT* rt_;
    // Both decks' samples of the chunk in progress, one frame after the other: deck 0 left,
    // deck 0 right, deck 1 left, deck 1 right. Both decks' filter sections then run side by
    // side over it.
    static constexpr int kLanes = 4;
    alignas(16) float voices_[kLanes * kChunk] = {};
    // Per-frame play head and read gain of the deck chunk in progress: the play head fills
    // them, then the reader reads the track there, which keeps both loops tight.
    double headPos_[kChunk] = {};
    float headGain_[kChunk] = {};
    PlayHead playHead_;
    std::unique_ptr<KeyLockPath> keyLock_[2];
    float knobStepFull_; // knob smoothing over a full chunk, the common case
    // The headphone blend's weights of the cue bus and the master at the last frame rendered.
    float phonesCueW_ = 0.0f, phonesMasterW_ = 0.0f;
    bool wide_; // run the AVX2 copies of the reader and the filter sections
};

} // namespace padloom
