// Channel level meters.
#include "render/MeterView.h"

#include "render/LivePaint.h"
#include "render/Paint.h"

namespace padloom {
namespace {

constexpr int kSegments = 24;
constexpr int kLastGreen = 18, kLastAmber = 21; // segment indices, from the bottom
constexpr double kSegmentGap = 1.5;             // points between segments
constexpr double kSegmentDrop = 1;              // a segment's top below its slot's, points

// Lit segments for the meter's level this frame.
long long lit(const Renderer& r, int i) {
    const RemoteDeck* remote = r.m.remoteShown(i);
    const float level = remote ? remote->level : r.m.deck(i).level;
    if (r.m.controllerMode() && !remote) return 0;
    return live::roundHalfAway(live::meterFraction(level) * kSegments);
}

} // namespace

void MeterView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& M = r.L.decks[deck_].meter;
    const double s = M.height() / kSegments;
    for (int k = 1; k <= kSegments; ++k)
        paint::fill(p, M.minX(), M.maxY() - k * s + kSegmentDrop, M.width(), s - kSegmentGap, Theme::well);
}

void MeterView::drawLive(QPainter& p, const Renderer& r) const {
    const Rect& M = r.L.decks[deck_].meter;
    const double s = M.height() / kSegments;
    const long long n = lit(r, deck_);
    for (int j = 0; j < n; ++j) {
        const QColor& c = j <= kLastGreen ? Theme::play : (j <= kLastAmber ? Theme::cue : Theme::hot);
        paint::fill(p, M.minX(), M.maxY() - (j + 1) * s + kSegmentDrop, M.width(), s - kSegmentGap, c);
    }
}

void MeterView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    // The meter moves with the music while the knobs and sliders mostly rest, so a playing
    // deck repaints it alone.
    Renderer::LivePart part;
    part.boxes = {box::grown(r.L.decks[deck_].meter, box::kPad, box::kPad)};
    part.key = {double(r.m.controllerMode()), double(lit(r, deck_))};
    out.push_back(std::move(part));
}

} // namespace padloom
