#include "tracks/DemoTracks.h"

#include "tracks/Analyzer.h"
#include "tracks/Synth.h"

#include <array>
#include <cmath>
#include <numbers>

namespace padloom::DemoTracks {
namespace {

constexpr double kRate = Synth::kSampleRate;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kTailSeconds = 1.5; // after the last bar, for the echo to ring out

double timeOf(std::int64_t i) { return static_cast<double>(i) / kRate; }

void addDry(Synth& s, std::int64_t j, double left, double right) {
    s.dryL[static_cast<std::size_t>(j)] += static_cast<float>(left);
    s.dryR[static_cast<std::size_t>(j)] += static_cast<float>(right);
}

void addSend(Synth& s, std::int64_t j, double left, double right) {
    s.sendL[static_cast<std::size_t>(j)] += static_cast<float>(left);
    s.sendR[static_cast<std::size_t>(j)] += static_cast<float>(right);
}

struct KickShape {
    double endHz;
    double decay;
};

void kick(Synth& s, double at, KickShape shape) {
    const Synth::Span sp = s.span(at, 0.42);
    double phase = 0;
    for (std::int64_t i = 0; i < sp.size(); ++i) {
        const double t = timeOf(i);
        const double body = std::tanh(1.6 * std::sin(phase)) * std::exp(-t / shape.decay) *
                            (1 - std::exp(-t / 0.0008));
        phase += kTwoPi * (130 * std::exp(-t / 0.032) + shape.endHz) / kRate;
        const double click = std::exp(-t / 0.002) * s.noise() * 0.25;
        const double v = (body + click) * 0.95;
        addDry(s, sp.lo + i, v, v);
    }
}

void clap(Synth& s, double at) {
    const Synth::Span sp = s.span(at, 0.3);
    BandPass band(1300, 1.4);
    for (std::int64_t i = 0; i < sp.size(); ++i) {
        const double t = timeOf(i);
        double env = 0.7 * std::exp(-t / 0.11) + 0.5 * std::exp(-t / 0.006);
        if (t >= 0.011) env += 0.5 * std::exp(-(t - 0.011) / 0.006);
        if (t >= 0.022) env += 0.5 * std::exp(-(t - 0.022) / 0.006);
        const double v = env * band(s.noise()) * 0.42 * 3;
        addDry(s, sp.lo + i, v, 0.92 * v);
    }
}

struct HatShape {
    float k;        // one-pole coefficient of the noise that is taken away
    double length;  // seconds
    double decay;   // seconds
    double left;    // gains
    double right;
};

void hat(Synth& s, double at, const HatShape& h) {
    const Synth::Span sp = s.span(at, h.length);
    OnePole low;
    for (std::int64_t i = 0; i < sp.size(); ++i) {
        const float n = s.noise();
        const float hiss = n - low(n, h.k);
        const double v = hiss * std::exp(-timeOf(i) / h.decay);
        addDry(s, sp.lo + i, v * h.left, v * h.right);
    }
}

// Gate of a note: open until `hold` seconds, then an exponential release.
double gate(double t, double hold, double release) {
    return t <= hold ? 1.0 : std::exp(-(t - hold) / release);
}

// The chord stab: per note, two sawtooths detuned by ±0.07 semitones through two one-poles
// each, panned across the stereo field by note index.
void stab(Synth& s, const Synth::Span& sp, const std::array<int, 4>& chord, double hold,
          double amplitude) {
    constexpr double kDetune = 0.07;
    for (int v = 0; v < 4; ++v) {
        const double pan = v / 3.0 * 0.6 - 0.3;
        Phasor osc[2];
        OnePole first[2], second[2];
        double hz[2];
        for (int o = 0; o < 2; ++o) {
            const double detune = o == 0 ? -kDetune : kDetune;
            const double start = 0.37 * v + detune;
            osc[o].phase = start - std::floor(start);
            hz[o] = noteFrequency(chord[static_cast<std::size_t>(v)] + detune);
        }
        for (std::int64_t i = 0; i < sp.size(); ++i) {
            const double t = timeOf(i);
            const auto k = static_cast<float>(0.22 * std::exp(-t / 0.12) + 0.05);
            double sum = 0;
            for (int o = 0; o < 2; ++o) {
                const float saw = static_cast<float>(osc[o].saw());
                sum += second[o](first[o](saw, k), k);
                osc[o].advance(hz[o]);
            }
            const double sample = sum * (1 - std::exp(-t / 0.003)) * gate(t, hold, 0.07) * amplitude;
            addSend(s, sp.lo + i, (1 - pan) * sample, (1 + pan) * sample);
        }
    }
}

// ---- Night Drive: 124 BPM house ----

constexpr double kNdBeat = 0.4838709677419355;
constexpr double kNdSixteenth = 0.12096774193548387;
constexpr double kNdBar = 1.935483870967742;
constexpr int kNdBars = 40;

bool ndBreakdown(int bar) { return bar >= 16 && bar <= 23; }

void ndBass(Synth& s, double at, int note) {
    constexpr double kHold = 0.10887096774193548;
    const Synth::Span sp = s.span(at, 0.1688709677419355);
    const double hz = noteFrequency(note);
    Phasor osc;
    OnePole filter;
    for (std::int64_t i = 0; i < sp.size(); ++i) {
        const double t = timeOf(i);
        const auto k = static_cast<float>(0.12 * std::exp(-t / 0.08) + 0.03);
        const double sine = std::sin(kTwoPi * osc.phase) * 0.45;
        const double saw = filter(static_cast<float>(osc.saw()), k) * 0.9;
        osc.advance(hz);
        const double v = (sine + saw) * (1 - std::exp(-t / 0.004)) * gate(t, kHold, 0.012) * 0.5;
        addSend(s, sp.lo + i, v, v);
    }
}

void ndRiser(Synth& s, double barStart, double level) {
    const Synth::Span sp = s.span(barStart, kNdBar);
    OnePole filter;
    for (std::int64_t i = 0; i < sp.size(); ++i) {
        const double r = static_cast<double>(i) / static_cast<double>(sp.size());
        const float y = filter(s.noise(), static_cast<float>(r * r * 0.5 + 0.02));
        const double v = r * r * y * level;
        addSend(s, sp.lo + i, v, v);
    }
}

// ---- Scratch Tool: 126 BPM breaks ----

constexpr double kStBeat = 0.47619047619047616;
constexpr double kStSixteenth = 0.11904761904761904;
constexpr double kStSwing = 0.014285714285714284;
constexpr double kStBar = 4 * kStBeat;
constexpr int kStBars = 36;

void stBass(Synth& s, double at, int note) {
    constexpr double kHold = 0.2857142857142857;
    const Synth::Span sp = s.span(at, 0.3457142857142857);
    const double hz = noteFrequency(note);
    Phasor osc;
    OnePole filter;
    for (std::int64_t i = 0; i < sp.size(); ++i) {
        const double t = timeOf(i);
        const double saw = filter(static_cast<float>(osc.saw()), 0.02f) * 0.5;
        const double sine = std::sin(kTwoPi * osc.phase) * 0.85;
        osc.advance(hz);
        const double v = (saw + sine) * (1 - std::exp(-t / 0.004)) * gate(t, kHold, 0.012) * 0.5;
        addSend(s, sp.lo + i, v, v);
    }
}

Demo finishDemo(Synth& s, double bpm, const char* title, const char* artist) {
    Demo demo;
    demo.buffer = s.finish(0.89f);
    demo.wave = Analyzer::analyze(*demo.buffer, bpm, 0.0);
    demo.title = title;
    demo.artist = artist;
    return demo;
}

} // namespace

Demo nightDrive() {
    constexpr std::array<std::array<int, 4>, 4> kChords{
        {{57, 60, 64, 67}, {57, 60, 64, 67}, {53, 57, 60, 64}, {55, 59, 62, 65}}};
    constexpr std::array<int, 4> kRoots{45, 45, 41, 43};
    constexpr std::array<std::array<int, 2>, 8> kBassLine{
        {{2, 0}, {3, 0}, {6, 0}, {7, 3}, {10, 0}, {11, 0}, {13, -2}, {14, 0}}};
    constexpr KickShape kKick{48, 0.15};

    Synth s(kNdBars * kNdBar + kTailSeconds);
    for (int bar = 0; bar < kNdBars; ++bar) {
        const double start = bar * kNdBar;
        const bool breakdown = ndBreakdown(bar);
        for (int beat = 0; beat < 4; ++beat) {
            const double at = start + beat * kNdBeat;
            if (!breakdown) {
                kick(s, at, kKick);
                if (bar >= 4 && beat % 2 == 1) clap(s, at);
            }
            const double decay = bar < 4 ? 0.03 : 0.055;
            const double amplitude = breakdown ? 0.12 : 0.2;
            hat(s, at + kNdBeat / 2, {0.18f, 7 * decay, decay, 0.85 * amplitude, amplitude});
        }
        if (bar >= 8) {
            const float k = 1.0f - 0.9f;
            for (int six = 0; six < 16; ++six) {
                if (six % 4 == 2) continue;
                const double amplitude = six % 4 == 0 ? 0.035 : 0.07;
                hat(s, start + six * kNdSixteenth, {k, 0.084, 0.012, amplitude, 0.75 * amplitude});
            }
        }
        if ((bar >= 8 && bar <= 15) || bar >= 24) {
            const int root = kRoots[static_cast<std::size_t>(bar % 4)] - 12;
            for (const auto& [six, semis] : kBassLine) ndBass(s, start + six * kNdSixteenth, root + semis);
        }
        if (bar >= 8) {
            const double hold = breakdown ? 0.31451612903225806 : 0.14516129032258066;
            const double amplitude = breakdown ? 0.16 : 0.13;
            for (int six : {3, 6, 11, 14})
                stab(s, s.span(start + six * kNdSixteenth, hold + 0.25),
                     kChords[static_cast<std::size_t>(bar % 4)], hold, amplitude);
        }
        if (bar == 22) ndRiser(s, start, 0.1);
        if (bar == 23) ndRiser(s, start, 0.2);
    }

    // Side-chain ducking of the send bus on every beat, except in the breakdown.
    const Synth::Span calm = s.span(16 * kNdBar, 8 * kNdBar);
    for (std::int64_t j = 0; j < s.count; ++j) {
        if (j >= calm.lo && j < calm.hi) continue;
        const double duck = 1 - 0.55 * std::exp(-std::fmod(timeOf(j), kNdBeat) / 0.19);
        const auto k = static_cast<std::size_t>(j);
        s.sendL[k] = static_cast<float>(s.sendL[k] * duck);
        s.sendR[k] = static_cast<float>(s.sendR[k] * duck);
    }
    s.echo(0.3629032258064516, 0.33, 0.28);
    return finishDemo(s, 124, "Night Drive", "Padloom Demo · House");
}

Demo scratchTool() {
    constexpr std::array<std::array<int, 2>, 3> kEvenBass{{{0, 38}, {7, 38}, {10, 41}}};
    constexpr std::array<std::array<int, 2>, 3> kOddBass{{{0, 36}, {7, 36}, {10, 43}}};
    constexpr std::array<int, 4> kChord{62, 65, 69, 72};
    constexpr KickShape kKick{42, 0.2};
    constexpr double kLongAh = 0.8095238095238094;
    constexpr double kShortAh = 0.19999999999999998;
    const auto sixteenth = [](double barStart, int six) {
        return barStart + six * kStSixteenth + (six % 2 == 1 ? kStSwing : 0.0);
    };

    Synth s(kStBars * kStBar + kTailSeconds);
    for (int bar = 0; bar < kStBars; ++bar) {
        const double start = bar * kStBar;
        if (bar < 2) {
            s.vowel(start, kLongAh, 148, 0.5);
            s.vowel(start + 2 * kStBeat, kShortAh, 166, 0.42);
            s.vowel(start + 3 * kStBeat, kShortAh, 132, 0.42);
            continue;
        }
        if (bar % 4 == 2) s.vowel(start, kLongAh, 148, 0.5);
        for (int six : {0, 7, 10}) kick(s, sixteenth(start, six), kKick);
        s.snare(start + kStBeat, 0.5);
        s.snare(start + 3 * kStBeat, 0.5);
        for (int six = 0; six < 16; six += 2) {
            const double amplitude = six % 4 == 0 ? 0.11 : 0.07;
            hat(s, sixteenth(start, six), {0.14f, 0.154, 0.022, 0.8 * amplitude, amplitude});
        }
        for (int six : {3, 11}) hat(s, sixteenth(start, six), {0.12f, 0.112, 0.016, 0.05, 0.04});
        for (const auto& [six, note] : bar % 2 == 0 ? kEvenBass : kOddBass)
            stBass(s, sixteenth(start, six), note);
        if (bar % 2 == 0 && bar >= 6)
            stab(s, s.span(start + 0.7142857142857142, 0.6071428571428571), kChord,
                 0.3571428571428571, 0.07);
    }
    s.echo(0.23809523809523808, 0.22, 0.16);
    return finishDemo(s, 126, "Scratch Tool", "Padloom Demo · Breaks");
}

} // namespace padloom::DemoTracks
