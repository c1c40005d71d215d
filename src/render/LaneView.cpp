// Lanes: each deck's scrolling waveform.
#include "render/LaneView.h"

#include "render/LivePaint.h"
#include "render/MemoryMarks.h"
#include "render/Paint.h"
#include "render/WaveStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace padloom {
namespace {

using paint::fill;

constexpr double kLaneLabelWidth = LaneView::kLabelWidth;
constexpr double kLaneRadius = LaneView::kCornerRadius;
constexpr double kLabelCentre = 20;    // the number's centre from the lane's left end
constexpr double kLabelSize = 15;
constexpr double kMessageInset = 54;   // controller mode's words from the lane's left end
constexpr double kMessageSize = 12.5;
constexpr double kWaveMargin = 6;      // the waveform short of the lane's edges, points
constexpr double kMinGridBPM = 30;     // slower tempos draw no beat grid
constexpr double kBeatLineTop = 0.2;   // beat lines start this far down the lane
constexpr double kLoopLineWidth = 2, kCueLineWidth = 1.5, kHeadWidth = 2;
constexpr double kCueReach = 8;        // a cue line this far outside still shows its edge
constexpr double kMarkHalfWidth = 5, kMarkDepth = 6; // the playhead's end marks, points
constexpr double kHotCueFlag = 13;     // a hot cue's numbered flag, points square

} // namespace

void LaneView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& lane = r.L.lanes[deck_];
    paint::fillRounded(p, lane, kLaneRadius, Theme::well);
    drawLabel(p, std::to_string(deck_ + 1), {lane.minX() + kLabelCentre, lane.midY()}, Anchor::center,
              Theme::readout(kLabelSize, Theme::Weight::bold), Theme::deck[deck_]);
}

Renderer::LaneStrip LaneView::strip(const Renderer& r, int i, const QTransform& T) {
    const Layout& L = r.L;
    const AppModel& m = r.m;
    const Rect& lane = L.lanes[i];
    const auto devX = [&](double x) { return x * T.m11() + T.dx(); };
    const auto devY = [&](double y) { return y * T.m22() + T.dy(); };
    const int ox = static_cast<int>(std::lround(devX(lane.minX() + kLaneLabelWidth)));
    const int oy = static_cast<int>(std::lround(devY(lane.minY())));
    const int w = static_cast<int>(std::lround(devX(lane.maxX()))) - ox;
    const int h = static_cast<int>(std::lround(devY(lane.maxY()))) - oy;
    Renderer::LaneStrip out;
    out.strip = QRect(ox, oy, w, h);
    const Deck& D = m.deck(i);
    if (L.compact || m.teach() || m.controllerMode() || !D.wave || D.wave->count < 2) return out;
    // Whole pixels inside the well, clear of its rounded right-hand end; as many rows left
    // out at the top as at the bottom, since the strip is built as two mirrored halves.
    const int top = static_cast<int>(std::ceil(devY(lane.minY()))) - oy;
    const int bottom = oy + h - static_cast<int>(std::floor(devY(lane.maxY())));
    const int k = std::max({top, bottom, 0});
    const int x0 = static_cast<int>(std::ceil(devX(lane.minX() + kLaneLabelWidth)));
    const int x1 = static_cast<int>(std::floor(devX(lane.maxX() - kLaneRadius)));
    if (x1 > x0 && h - 2 * k > 0) out.opaque = QRect(x0, oy + k, x1 - x0, h - 2 * k);
    return out;
}

void LaneView::drawLive(QPainter& p, const Renderer& r) const {
    // A running Teach lays its opaque card over both lanes, so their waveforms would be
    // painted only to be covered.
    if (r.m.teach()) return;
    static WaveStrip strips[2]; // reused images, main thread only
    const int i = deck_;
    const Layout& L = r.L;
    const AppModel& m = r.m;
    const Rect& lane = L.lanes[i];
    const Deck& D = m.deck(i);
    p.save();
    // A rectangle clip keeps every fill below on the raster engine's fast paths; the lane's
    // rounded corners are restored at the end.
    p.setClipRect(QRectF(lane.minX() + kLaneLabelWidth, lane.minY(), lane.width() - kLaneLabelWidth,
                         lane.height()),
                  Qt::IntersectClip);
    const double cx = lane.midX();
    const double pps =
        L.lanes[0].width() / AppModel::kLaneSecondsAtTempo1 / std::max(D.tempo, AppModel::kMinLaneTempo);
    const double t0 = D.pos - (cx - lane.minX()) / pps;
    const double t1 = D.pos + (lane.maxX() - cx) / pps;
    const auto X = [&](double tt) { return cx + (tt - D.pos) * pps; };
    // The lane is drawn under a plain scale (and translation) to device pixels.
    const double scale = p.deviceTransform().m11();

    if (m.controllerMode()) {
        drawLabel(p,
                  "Playing in your DJ software. Everything you do on the controller is sent to it "
                  "as MIDI.",
                  {lane.minX() + kMessageInset, lane.midY()}, Anchor::leading, Theme::text(kMessageSize), Theme::ink2);
        p.restore();
        return;
    }
    if (D.wave && D.wave->count >= 2) {
        const Waveform& W = *D.wave;
        // The strip covers the clipped part of the lane at whole device pixels; the loop tint,
        // beat lines, bands and bar lines are composited into it (see WaveStrip).
        const QTransform& T = p.deviceTransform();
        const auto devY = [&](double y) { return y * T.m22() + T.dy(); };
        const Renderer::LaneStrip frame = strip(r, i, T);
        const int ox = frame.strip.x(), oy = frame.strip.y();
        WaveStrip::View view;
        view.width = frame.strip.width();
        view.height = frame.strip.height();
        if (!frame.opaque.isEmpty()) {
            view.background = Theme::well.rgb();
            view.opaque = frame.opaque.translated(-ox, -oy);
        }
        // The strip's columns lie on a grid fixed to the track (column k shows the time
        // k · spp): the waveform and its lines sit within half a device pixel of their exact
        // place, and a playing deck's strip moves by whole columns, so it keeps what it drew
        // and paints only the columns that come in.
        const double spp = 1 / (pps * scale);
        const auto column0 = static_cast<std::int64_t>(
            std::llround((D.pos + ((ox - T.dx()) / scale - cx) / pps) / spp));
        const auto gridX = [&](double tt) { return tt / spp - static_cast<double>(column0); };
        view.gridColumn = column0;
        view.t0 = static_cast<double>(column0) * spp;
        view.secondsPerPixel = spp;
        view.half = (0.5 * lane.height() - kWaveMargin) * scale;
        if (D.loopOn) {
            const double in = gridX(D.loopIn);
            view.loop = std::make_pair(in, in + std::max(D.loopOut() - D.loopIn, 0.0) / spp);
        }
        // Beat and bar lines are 1 point wide, snapped to device pixels.
        if (W.bpm && *W.bpm > kMinGridBPM) {
            const double b = 60 / *W.bpm;
            const double f = D.firstBeat();
            for (auto k = static_cast<long long>(std::ceil((std::max(t0, 0.0) - f) / b));; ++k) {
                const double tk = static_cast<double>(k) * b + f;
                if (tk > std::min(W.duration, t1)) break;
                if (tk < 0) continue;
                const int x = static_cast<int>(std::llround(tk / spp - 0.5 * scale) - column0);
                (k % 4 == 0 ? view.bars : view.beats).push_back(x);
            }
        }
        view.lineWidth = static_cast<int>(std::lround(scale));
        view.beatTop = static_cast<int>(std::lround(devY(lane.minY() + kBeatLineTop * lane.height()))) - oy;
        const QImage& strip = strips[i].paint(D.wave, view);
        p.save();
        paint::useDevicePixels(p);
        paint::drawImageBands(p, QPoint(ox, oy), strip, strip.rect());
        p.restore();
        if (D.loopOn) {
            fill(p, X(D.loopIn) - kLoopLineWidth / 2, lane.minY(), kLoopLineWidth, lane.height(), Theme::play);
            fill(p, X(D.loopOut()) - kLoopLineWidth / 2, lane.minY(), kLoopLineWidth, lane.height(), Theme::play);
        }
        const double xc = X(D.cuePos);
        if (xc > lane.minX() - kCueReach && xc < lane.maxX() + kCueReach)
            fill(p, xc - kCueLineWidth / 2, lane.minY(), kCueLineWidth, lane.height(), Theme::cue);
        MemoryMarks::draw(p, D, lane, X, kHotCueFlag, lane.minX() + kLaneLabelWidth, lane.maxX());
    } else {
        const std::string text =
            D.loading ? std::string("Loading…")
                      : std::string("Drop an audio file here, or press ") + (i == 0 ? "R" : "U");
        drawLabel(p, text, {lane.midX(), lane.midY()}, Anchor::center, Theme::text(kMessageSize),
                  Theme::ink3);
    }
    fill(p, cx - kHeadWidth / 2, lane.minY(), kHeadWidth, lane.height(), Theme::ink);
    QPainterPath marks;
    marks.moveTo(cx - kMarkHalfWidth, lane.minY());
    marks.lineTo(cx + kMarkHalfWidth, lane.minY());
    marks.lineTo(cx, lane.minY() + kMarkDepth);
    marks.closeSubpath();
    marks.moveTo(cx - kMarkHalfWidth, lane.maxY());
    marks.lineTo(cx + kMarkHalfWidth, lane.maxY());
    marks.lineTo(cx, lane.maxY() - kMarkDepth);
    marks.closeSubpath();
    p.fillPath(marks, Theme::hot);
    p.restore();
    // The lane's right-hand corners: cover what was drawn outside its rounded shape with the
    // window background the static layer shows there.
    live::restoreCorners(p, lane, kLaneRadius,
                   {lane.maxX() - kLaneRadius, lane.minY(), kLaneRadius, lane.height()}, Theme::bg);
}

void LaneView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const Deck& D = r.m.deck(deck_);
    Renderer::LivePart part;
    part.boxes = {box::grown(r.L.lanes[deck_], box::kPad, box::kPad)};
    part.key = {double(r.m.teach() != nullptr), double(r.m.controllerMode()),
                box::pointer(D.wave.get()), D.pos, D.tempo, double(D.loopOn), D.loopIn,
                D.loopOut(), D.cuePos, double(D.loading), D.firstBeat(),
                double(r.m.memoryChanges())};
    out.push_back(std::move(part));
}

} // namespace padloom
