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

// Values of f(t) at t = i ÷ 44100 for each sample of a voice lasting `seconds`. Every voice of
// a shape reads the same table instead of evaluating the same exponentials again; the values
// are computed exactly as a voice would compute them itself.
template <class F>
std::vector<double> curve(double seconds, F f) {
    std::vector<double> v(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = f(timeOf(static_cast<std::int64_t>(i)));
    return v;
}

// Gate of a note: open until `hold` seconds, then an exponential release.
double gate(double t, double hold, double release) {
    return t <= hold ? 1.0 : std::exp(-(t - hold) / release);
}

// Kick: a pitch-dropping sine through a soft clip, plus a noise click. All but the click is
// the same for every kick of a shape.
struct Kick {
    static constexpr double kLength = 0.42;
    std::vector<double> body;
    std::vector<double> click;

    Kick(double endHz, double decay) {
        body.resize(static_cast<std::size_t>(kLength * kRate));
        double phase = 0;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const double t = timeOf(static_cast<std::int64_t>(i));
            body[i] = std::tanh(1.6 * std::sin(phase)) * std::exp(-t / decay) *
                      (1 - std::exp(-t / 0.0008));
            phase += kTwoPi * (130 * std::exp(-t / 0.032) + endHz) / kRate;
        }
        click = curve(kLength, [](double t) { return std::exp(-t / 0.002); });
    }

    void play(Synth& s, double at) const {
        const Synth::Span sp = s.span(at, kLength);
        for (std::int64_t i = 0; i < sp.size(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            const double v = (body[k] + click[k] * s.noise() * 0.25) * 0.95;
            addDry(s, sp.lo + i, v, v);
        }
    }
};

struct Clap {
    static constexpr double kLength = 0.3;
    std::vector<double> envelope = curve(kLength, [](double t) {
        double env = 0.7 * std::exp(-t / 0.11) + 0.5 * std::exp(-t / 0.006);
        if (t >= 0.011) env += 0.5 * std::exp(-(t - 0.011) / 0.006);
        if (t >= 0.022) env += 0.5 * std::exp(-(t - 0.022) / 0.006);
        return env;
    });

    void play(Synth& s, double at) const {
        const Synth::Span sp = s.span(at, kLength);
        BandPass band(1300, 1.4);
        for (std::int64_t i = 0; i < sp.size(); ++i) {
            const double v = envelope[static_cast<std::size_t>(i)] * band(s.noise()) * 0.42 * 3;
            addDry(s, sp.lo + i, v, 0.92 * v);
        }
    }
};

// Hat: noise minus its one-pole low-pass, decaying.
struct Hat {
    float k;
    double length;
    std::vector<double> decay;

    Hat(float k_, double length_, double decaySeconds)
        : k(k_), length(length_),
          decay(curve(length_, [=](double t) { return std::exp(-t / decaySeconds); })) {}

    void play(Synth& s, double at, double left, double right) const {
        const Synth::Span sp = s.span(at, length);
        OnePole low;
        for (std::int64_t i = 0; i < sp.size(); ++i) {
            const float n = s.noise();
            const float hiss = n - low(n, k);
            const double v = hiss * decay[static_cast<std::size_t>(i)];
            addDry(s, sp.lo + i, v * left, v * right);
        }
    }
};

// The chord stab: per note, two sawtooths detuned by ±0.07 semitones through two one-poles
// each, panned across the stereo field by note index.
struct Stab {
    double length;
    double amplitude;
    std::vector<float> k;
    std::vector<double> attack;
    std::vector<double> release;

    Stab(double length_, double hold, double amplitude_)
        : length(length_), amplitude(amplitude_),
          attack(curve(length_, [](double t) { return 1 - std::exp(-t / 0.003); })),
          release(curve(length_, [=](double t) { return gate(t, hold, 0.07); })) {
        for (double v : curve(length_, [](double t) { return 0.22 * std::exp(-t / 0.12) + 0.05; }))
            k.push_back(static_cast<float>(v));
    }

    void play(Synth& s, double at, const std::array<int, 4>& chord) const {
        constexpr double kDetune = 0.07;
        const Synth::Span sp = s.span(at, length);
        for (int v = 0; v < 4; ++v) {
            const double pan = v / 3.0 * 0.6 - 0.3;
            Phasor osc[2];
            OnePole first[2], second[2];
            double step[2];
            for (int o = 0; o < 2; ++o) {
                const double detune = o == 0 ? -kDetune : kDetune;
                const double start = 0.37 * v + detune;
                osc[o].phase = start - std::floor(start);
                step[o] = noteFrequency(chord[static_cast<std::size_t>(v)] + detune) / kRate;
            }
            for (std::int64_t i = 0; i < sp.size(); ++i) {
                const auto j = static_cast<std::size_t>(i);
                double sum = 0;
                for (int o = 0; o < 2; ++o) {
                    const float saw = static_cast<float>(osc[o].saw());
                    sum += second[o](first[o](saw, k[j]), k[j]);
                    osc[o].advanceBy(step[o]);
                }
                const double sample = sum * attack[j] * release[j] * amplitude;
                addSend(s, sp.lo + i, (1 - pan) * sample, (1 + pan) * sample);
            }
        }
    }
};

// ---- Night Drive: 124 BPM house ----

constexpr double kNdBeat = 0.4838709677419355;
constexpr double kNdSixteenth = 0.12096774193548387;
constexpr double kNdBar = 1.935483870967742;
constexpr int kNdBars = 40;

bool ndBreakdown(int bar) { return bar >= 16 && bar <= 23; }

struct HouseBass {
    static constexpr double kLength = 0.1688709677419355;
    static constexpr double kHold = 0.10887096774193548;
    std::vector<float> k;
    std::vector<double> attack = curve(kLength, [](double t) { return 1 - std::exp(-t / 0.004); });
    std::vector<double> release = curve(kLength, [](double t) { return gate(t, kHold, 0.012); });

    HouseBass() {
        for (double v : curve(kLength, [](double t) { return 0.12 * std::exp(-t / 0.08) + 0.03; }))
            k.push_back(static_cast<float>(v));
    }

    void play(Synth& s, double at, int note) const {
        const Synth::Span sp = s.span(at, kLength);
        const double step = noteFrequency(note) / kRate;
        Phasor osc;
        OnePole filter;
        for (std::int64_t i = 0; i < sp.size(); ++i) {
            const auto j = static_cast<std::size_t>(i);
            const double sine = std::sin(kTwoPi * osc.phase) * 0.45;
            const double saw = filter(static_cast<float>(osc.saw()), k[j]) * 0.9;
            osc.advanceBy(step);
            const double v = (sine + saw) * attack[j] * release[j] * 0.5;
            addSend(s, sp.lo + i, v, v);
        }
    }
};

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

struct BreaksBass {
    static constexpr double kLength = 0.3457142857142857;
    static constexpr double kHold = 0.2857142857142857;
    std::vector<double> attack = curve(kLength, [](double t) { return 1 - std::exp(-t / 0.004); });
    std::vector<double> release = curve(kLength, [](double t) { return gate(t, kHold, 0.012); });

    void play(Synth& s, double at, int note) const {
        const Synth::Span sp = s.span(at, kLength);
        const double step = noteFrequency(note) / kRate;
        Phasor osc;
        OnePole filter;
        for (std::int64_t i = 0; i < sp.size(); ++i) {
            const auto j = static_cast<std::size_t>(i);
            const double saw = filter(static_cast<float>(osc.saw()), 0.02f) * 0.5;
            const double sine = std::sin(kTwoPi * osc.phase) * 0.85;
            osc.advanceBy(step);
            const double v = (saw + sine) * attack[j] * release[j] * 0.5;
            addSend(s, sp.lo + i, v, v);
        }
    }
};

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
    const Kick kick(48, 0.15);
    const Clap clap;
    const Hat introHat(0.18f, 7 * 0.03, 0.03), offHat(0.18f, 7 * 0.055, 0.055);
    const Hat sixteenthHat(1.0f - 0.9f, 0.084, 0.012);
    const HouseBass bass;
    const Stab stab(0.14516129032258066 + 0.25, 0.14516129032258066, 0.13);
    const Stab longStab(0.31451612903225806 + 0.25, 0.31451612903225806, 0.16);

    Synth s(kNdBars * kNdBar + kTailSeconds);
    for (int bar = 0; bar < kNdBars; ++bar) {
        const double start = bar * kNdBar;
        const bool breakdown = ndBreakdown(bar);
        for (int beat = 0; beat < 4; ++beat) {
            const double at = start + beat * kNdBeat;
            if (!breakdown) {
                kick.play(s, at);
                if (bar >= 4 && beat % 2 == 1) clap.play(s, at);
            }
            const double amplitude = breakdown ? 0.12 : 0.2;
            (bar < 4 ? introHat : offHat).play(s, at + kNdBeat / 2, 0.85 * amplitude, amplitude);
        }
        if (bar >= 8) {
            for (int six = 0; six < 16; ++six) {
                if (six % 4 == 2) continue;
                const double amplitude = six % 4 == 0 ? 0.035 : 0.07;
                sixteenthHat.play(s, start + six * kNdSixteenth, amplitude, 0.75 * amplitude);
            }
        }
        if ((bar >= 8 && bar <= 15) || bar >= 24) {
            const int root = kRoots[static_cast<std::size_t>(bar % 4)] - 12;
            for (const auto& [six, semis] : kBassLine) bass.play(s, start + six * kNdSixteenth, root + semis);
        }
        if (bar >= 8) {
            for (int six : {3, 6, 11, 14})
                (breakdown ? longStab : stab)
                    .play(s, start + six * kNdSixteenth, kChords[static_cast<std::size_t>(bar % 4)]);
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
    const Kick kick(42, 0.2);
    const Hat hat(0.14f, 0.154, 0.022), shaker(0.12f, 0.112, 0.016);
    const BreaksBass bass;
    const Stab stab(0.6071428571428571, 0.3571428571428571, 0.07);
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
        for (int six : {0, 7, 10}) kick.play(s, sixteenth(start, six));
        s.snare(start + kStBeat, 0.5);
        s.snare(start + 3 * kStBeat, 0.5);
        for (int six = 0; six < 16; six += 2) {
            const double amplitude = six % 4 == 0 ? 0.11 : 0.07;
            hat.play(s, sixteenth(start, six), 0.8 * amplitude, amplitude);
        }
        for (int six : {3, 11}) shaker.play(s, sixteenth(start, six), 0.05, 0.04);
        for (const auto& [six, note] : bar % 2 == 0 ? kEvenBass : kOddBass)
            bass.play(s, sixteenth(start, six), note);
        if (bar % 2 == 0 && bar >= 6)
            stab.play(s, start + 0.7142857142857142, kChord);
    }
    s.echo(0.23809523809523808, 0.22, 0.16);
    return finishDemo(s, 126, "Scratch Tool", "Padloom Demo · Breaks");
}

} // namespace padloom::DemoTracks
