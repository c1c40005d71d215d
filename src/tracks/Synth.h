#pragma once

#include "dsp/TrackBuffer.h"

#include <cstdint>
#include <vector>

namespace padloom {

/// A small offline synthesizer for the demo tracks: a stereo dry bus, a stereo send bus with
/// a ping-pong echo, one shared noise generator and a final soft clip, normalise and fade.
/// Voices are rendered one after the other in full, so the order of the calls fixes every
/// noise sample. Voice maths runs in 64-bit float; each sample is rounded to 32-bit float
/// when it is added to a bus.
class Synth {
public:
    static constexpr double kSampleRate = 44100;

    /// Samples `lo` to `hi` − 1 of a voice, clipped to the track.
    struct Span {
        std::int64_t lo = 0;
        std::int64_t hi = 0;
        std::int64_t size() const { return hi - lo; }
    };

    /// Silent buses of the truncation of seconds × 44100 frames.
    explicit Synth(double seconds);

    /// The frames a voice starting at `start` seconds and lasting `duration` may write.
    Span span(double start, double duration) const;
    /// Next value of the shared noise generator, −1 to 1.
    float noise();
    /// Snare: a falling 185 Hz tone and band-passed noise, into the dry bus.
    void snare(double at, double gain);
    /// Sung "ah": a scooped, vibrato sawtooth through three formant band-passes, into the send bus.
    void vowel(double at, double dur, double f0, double gain);
    /// Ping-pong echo of the send bus: each repeat changes side.
    void echo(double delay, double feedback, double mix);
    /// Soft-clips the summed buses, normalises to `peak` and fades out over the last 0.3 s.
    TrackBufferPtr finish(float peak);

    std::int64_t count;
    std::vector<float> dryL, dryR, sendL, sendR;
    std::int32_t seed = 0x12345678;
};

/// The standard biquad band-pass with 0 dB peak gain, in 64-bit float from zero state.
class BandPass {
public:
    /// Band-pass centred on `frequency` Hz with quality `q` at the synthesizer's rate.
    BandPass(double frequency, double q);
    /// Filters one sample.
    double operator()(double x) {
        const double y = b0_ * x + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

/// s = s + (x − s) × k in 32-bit float, from 0.
struct OnePole {
    float s = 0;
    /// Filters one sample with coefficient k.
    float operator()(float x, float k) { return s = s + (x - s) * k; }
};

/// A sawtooth's phase in cycles, 0 to 1.
struct Phasor {
    double phase = 0;
    /// The sawtooth value 2 × phase − 1 before advancing by `frequency` Hz.
    double saw() const { return 2 * phase - 1; }
    /// Advances one sample at `frequency` Hz.
    void advance(double frequency) { advanceBy(frequency / Synth::kSampleRate); }
    /// Advances by `step` cycles (frequency ÷ sample rate), wrapping at 1.
    void advanceBy(double step) {
        phase += step;
        if (phase >= 1) phase -= 1;
    }
};

/// Frequency of a note number (69 = A 440 Hz).
double noteFrequency(double note);

} // namespace padloom
