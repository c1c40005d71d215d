// The panels' tempo row: beats a minute on the left, the slider's percentage on the right.
#include "render/TempoReadout.h"

#include <cmath>

namespace padloom {
namespace {

using Theme::Weight;
using readout::format;

constexpr double kCaptionRise = 15;  // the captions above the row, points
constexpr double kCaptionSize = 10.5;
constexpr double kBpmDrop = 10;      // the values below the row, points
constexpr double kBpmSize = 26;
constexpr double kPercentDrop = 6;
constexpr double kPercentSize = 15;
constexpr double kSliderPercentSize = 14; // controller mode's whole percent
constexpr double kRangeDrop = 25;
constexpr double kRangeSize = 11;
constexpr double kLevel = 0.005;     // a percentage this close to 0 reads as level
constexpr double kWideRange = 0.5;   // ranges from this on read "wide"
constexpr const char* kNone = "–";

// The tempo's percentage at `at`, dimmed when the tempo is level.
void drawPercent(QPainter& p, Point at, double percent) {
    drawLabel(p, format("%+.2f%%", percent), at, Anchor::trailing, Theme::readout(kPercentSize, Weight::medium),
              std::abs(percent) < kLevel ? Theme::ink2 : Theme::ink);
}

} // namespace

void BpmReadout::staticOn(QPainter& p, const Renderer&, const Panel& P) const {
    drawLabel(p, "BPM", {P.rows.left, P.rows.tempoRow - kCaptionRise}, Anchor::leading,
              Theme::caption(kCaptionSize), Theme::ink3);
}

void BpmReadout::textOn(QPainter& p, const Renderer& r, const Panel& P) const {
    const Point at{P.rows.left, P.rows.tempoRow + kBpmDrop};
    if (P.midi && !P.remote) {
        drawLabel(p, kNone, at, Anchor::leading, Theme::readout(kBpmSize, Weight::medium), Theme::ink3);
        return;
    }
    // The DJ software sends 0 for a deck without a tempo.
    const std::optional<double> bpm =
        !P.remote ? r.m.currentBPM(deck_)
                  : P.remote->bpm > 0 ? std::optional<double>(P.remote->bpm) : std::nullopt;
    drawLabel(p, bpm ? format("%.1f", *bpm) : kNone, at, Anchor::leading,
              Theme::readout(kBpmSize, Weight::semibold), accent());
}

void TempoReadout::staticOn(QPainter& p, const Renderer&, const Panel& P) const {
    drawLabel(p, "Tempo", {P.rows.right, P.rows.tempoRow - kCaptionRise}, Anchor::trailing,
              Theme::caption(kCaptionSize), Theme::ink3);
}

void TempoReadout::textOn(QPainter& p, const Renderer& r, const Panel& P) const {
    const Point at{P.rows.right, P.rows.tempoRow + kPercentDrop};
    if (P.remote) {
        drawPercent(p, at, P.remote->tempoOffset * 100);
        return;
    }
    if (P.midi) {
        drawLabel(p, format("%+.0f%%", r.m.controllerTempoPercent(deck_)), at, Anchor::trailing,
                  Theme::readout(kSliderPercentSize, Weight::medium), Theme::ink2);
        return;
    }
    const Deck& D = P.deck;
    drawPercent(p, at, (D.tempo - 1) * 100);
    const std::string range =
        D.tempoRange >= kWideRange
            ? "wide"
            : "±" + std::to_string(static_cast<long long>(std::round(D.tempoRange * 100))) + "%";
    drawLabel(p, range, {P.rows.right, P.rows.tempoRow + kRangeDrop}, Anchor::trailing,
              Theme::readout(kRangeSize), Theme::ink3);
}

} // namespace padloom
