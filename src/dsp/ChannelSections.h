#pragma once

#include "dsp/Biquad.h"

namespace padloom {

/// One deck's EQ (low shelf, mid peak, high shelf) and filter knob (low-pass left of centre,
/// high-pass right of it, a dead zone around it): the knobs smoothed toward the record's
/// values, and the sections recomputed when a smoothed knob has moved far enough. The mixer
/// runs the sections themselves over both decks side by side (processVoicePair).
struct ChannelSections {
    /// Never a knob value: the next update computes the section afresh.
    static constexpr float kUnset = -1.0f;
    /// Never a filter knob value (they lie in −1 … 1): the next update computes it afresh.
    static constexpr float kFilterOff = -9.0f;

    float lowS = 0.5f, midS = 0.5f, highS = 0.5f; ///< smoothed knobs, 0…1
    float filterS = 0.0f;                         ///< smoothed filter knob, −1…1
    float lowC = kUnset, midC = kUnset, highC = kUnset; ///< knob the section was computed for
    float filterC = kFilterOff;
    bool filterOn = false; ///< the knob lies outside the dead zone: the filter runs
    Biquad low, mid, high, filt;

    /// Moves each smoothed knob the fraction `smoothing` toward its knob (knobStep of the
    /// frames rendered) and recomputes the sections that moved. audio thread only
    void update(float lowKnob, float midKnob, float highKnob, float filterKnob, float smoothing,
                double sampleRate) noexcept;
    /// Silences every history and keeps the coefficients (a track swap). audio thread only
    void reset() noexcept;
    /// Drops every section, coefficients and histories, so the next update computes each
    /// afresh (a new sample rate); the smoothed knobs stay. Only while nothing renders.
    void forgetSections() noexcept;

    /// EQ knob curve in dB for knob `u` and cut depth `cutDb`: +6 dB at 1, 0 dB at 0.5,
    /// −cutDb at 0 and below.
    static double eqGainDb(double u, double cutDb) noexcept;
    /// How far a smoothed knob moves toward its target over `count` frames.
    static float knobStep(int count, double sampleRate) noexcept;
};

} // namespace padloom
