// Track overviews: the live marks over each deck panel's whole-track waveform.
#include "render/OverviewView.h"

#include "render/LivePaint.h"
#include "render/MemoryMarks.h"
#include "render/Paint.h"

#include <algorithm>

namespace padloom {
namespace {

using paint::fill;

constexpr double kEndRadius = 4;       // the overview's rounded ends, points
constexpr double kPlayedShade = 0.6;   // the well's opacity over the played part
constexpr double kLoopShade = 0.5;
constexpr double kMinLoopWidth = 2;    // points
constexpr double kUnreadVeil = 0.55;   // the veil over what is not yet decoded
constexpr double kCueWidth = 1.5, kHeadWidth = 2;
constexpr double kHotCueFlag = 11;     // a hot cue's numbered flag, points square

// The overview's rounded ends sit on the panel.
void roundEnds(QPainter& p, const Rect& O) {
    live::restoreCorners(p, O, kEndRadius, {O.minX(), O.minY(), kEndRadius, O.height()}, Theme::panel);
    live::restoreCorners(p, O, kEndRadius, {O.maxX() - kEndRadius, O.minY(), kEndRadius, O.height()},
                         Theme::panel);
}

void remoteOverview(QPainter& p, const Rect& O, const RemoteDeck& R) {
    // Without the DJ software's waveform, the overview shows how far it has played.
    const double x = O.minX() + O.width() * std::clamp(R.position, 0.0, 1.0);
    p.save();
    p.setClipRect(qt(O), Qt::IntersectClip);
    fill(p, O.minX(), O.minY(), std::max(x - O.minX(), 0.0), O.height(), Theme::alpha(Theme::well, kPlayedShade));
    fill(p, x - kHeadWidth / 2, O.minY(), kHeadWidth, O.height(), Theme::ink);
    p.restore();
    roundEnds(p, O);
}

} // namespace

void OverviewView::drawLive(QPainter& p, const Renderer& r) const {
    const int i = deck_;
    const AppModel& m = r.m;
    const Layout::DeckLayout& DL = r.L.decks[i];
    const Deck& D = m.deck(i);
    if (DL.panel.width() <= Renderer::kMinPanelWidth) return;
    if (m.controllerMode()) {
        if (const RemoteDeck* R = m.remoteShown(i)) remoteOverview(p, DL.overview, *R);
        return;
    }
    if (!D.wave || !(D.wave->duration > 0)) return;
    const Rect& O = DL.overview;
    const double dur = D.wave->duration;
    const auto X = [&](double tt) { return O.minX() + O.width() * tt / dur; };
    p.save();
    p.setClipRect(qt(O), Qt::IntersectClip);
    fill(p, O.minX(), O.minY(), std::max(X(D.pos) - O.minX(), 0.0), O.height(),
         Theme::alpha(Theme::well, kPlayedShade));
    if (D.loopOn) {
        fill(p, X(D.loopIn), O.minY(), std::max(X(D.loopOut()) - X(D.loopIn), kMinLoopWidth), O.height(),
             Theme::alpha(Theme::play, kLoopShade));
    }
    if (D.filling() && D.wave->analysed < dur) {
        // Still loading: the part not yet decoded and analysed is veiled.
        const double edge = X(std::max(D.wave->analysed, 0.0));
        fill(p, edge, O.minY(), O.maxX() - edge, O.height(), Theme::alpha(Theme::bg, kUnreadVeil));
        fill(p, edge - 0.5, O.minY(), 1, O.height(), Theme::ink3);
    }
    fill(p, X(D.cuePos) - kCueWidth / 2, O.minY(), kCueWidth, O.height(), Theme::cue);
    MemoryMarks::draw(p, D, O, X, kHotCueFlag, O.minX(), O.maxX());
    fill(p, X(D.pos) - kHeadWidth / 2, O.minY(), kHeadWidth, O.height(), Theme::ink);
    p.restore();
    // The overview's rounded ends sit on the panel.
    roundEnds(p, O);
}

void OverviewView::drawStatic(QPainter& p, const Renderer& r) const { r.drawOverview(p, deck_); }

void OverviewView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const int i = deck_;
    const AppModel& m = r.m;
    const Layout::DeckLayout& DL = r.L.decks[i];
    const Deck& D = m.deck(i);
    const RemoteDeck* remote = m.remoteShown(i);
    Renderer::LivePart panel;
    panel.boxes = {box::grown(DL.overview, box::kPad, box::kPad)};
    panel.key = {double(m.controllerMode()), box::pointer(D.wave.get()), double(D.loopOn), D.loopIn,
                 D.loopOut(), double(D.filling()), D.wave ? D.wave->analysed : 0.0,
                 D.wave ? D.wave->duration : 0.0, D.cuePos, remote ? remote->position : -1,
                 remote ? double(remote->playing) : -1, double(m.memoryChanges())};
    out.push_back(std::move(panel));
    // The playhead and the played part's end move together, a fraction of a pixel a frame:
    // only the strip they cross is repainted.
    const Rect& O = DL.overview;
    const double dur = D.wave ? D.wave->duration : 0.0;
    const double x = remote    ? O.minX() + O.width() * remote->position
                     : dur > 0 ? O.minX() + O.width() * D.pos / dur
                               : O.minX();
    Renderer::LivePart head;
    head.boxes = {{x - kHeadWidth / 2 - box::kPad, O.minY() - box::kPad, kHeadWidth + 2 * box::kPad,
                   O.height() + 2 * box::kPad}};
    head.sweeps = true;
    head.key = {x};
    out.push_back(std::move(head));
}

} // namespace padloom
