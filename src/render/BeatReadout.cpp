// The panels' beat and loop rows.
#include "render/BeatReadout.h"

#include "render/Paint.h"

#include <cmath>
#include <cstdint>

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kCaptionSize = 10.5;
constexpr double kRuleRise = 22;        // the rule above the beat row, points
constexpr double kCellsFromRight = 100; // the first cell's left from the right margin
constexpr double kCellPitch = 26, kCellWidth = 22, kCellHeight = 5, kCellCorner = 1.5;
constexpr double kLoopTextSize = 12.5;

// Beat cell k (0 the bar's first).
Rect beatCell(const Layout::PanelRows& rows, int k) {
    return {rows.right - kCellsFromRight + kCellPitch * k, rows.beatRow - kCellHeight / 2, kCellWidth,
            kCellHeight};
}

} // namespace

void BeatReadout::staticOn(QPainter& p, const Renderer&, const Panel& P) const {
    if (!roomFor(P, P.rows.beatRow)) return;
    paint::fill(p, P.rows.left, P.rows.beatRow - kRuleRise, P.width, 1, Theme::hairlineSoft);
    drawLabel(p, "Beat", {P.rows.left, P.rows.beatRow}, Anchor::leading, Theme::caption(kCaptionSize), Theme::ink3);
    for (int k = 0; k < 4; ++k) paint::fillRounded(p, beatCell(P.rows, k), kCellCorner, Theme::well);
}

void BeatReadout::textOn(QPainter& p, const Renderer&, const Panel& P) const {
    const Deck& D = P.deck;
    const double bpm = D.wave && D.wave->bpm ? *D.wave->bpm : 0;
    if (!roomFor(P, P.rows.beatRow) || !D.track || bpm <= 0 || P.midi) return;
    const auto n = static_cast<std::int64_t>(std::floor((D.pos - D.firstBeat()) / (60 / bpm)));
    const int k = static_cast<int>(n & 3); // two's complement: beat −1 lights cell 3
    paint::fillRounded(p, beatCell(P.rows, k), kCellCorner, k == 0 ? Theme::ink : accent());
}

void LoopReadout::staticOn(QPainter& p, const Renderer&, const Panel& P) const {
    if (!roomFor(P, P.rows.loopRow)) return;
    drawLabel(p, "Loop", {P.rows.left, P.rows.loopRow}, Anchor::leading, Theme::caption(kCaptionSize), Theme::ink3);
}

void LoopReadout::textOn(QPainter& p, const Renderer&, const Panel& P) const {
    if (!roomFor(P, P.rows.loopRow) || (P.midi && !P.remote)) return;
    const double beats = P.remote ? P.remote->loopBeats : P.deck.loopBeats;
    const bool on = P.remote ? P.remote->loopOn : P.deck.loopOn;
    std::string text = Renderer::beatsText(beats) + (beats == 1 ? " beat" : " beats");
    if (on) text = "On · " + text;
    drawLabel(p, text, {P.rows.right, P.rows.loopRow}, Anchor::trailing, Theme::readout(kLoopTextSize, Weight::medium),
              on ? Theme::play : Theme::ink2);
}

} // namespace padloom
