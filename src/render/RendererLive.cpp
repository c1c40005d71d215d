// The live layer: everything that moves, redrawn every display frame from the model, the
// router's contacts and the frame time. It only reads.
#include "render/Renderer.h"
#include "render/RecordButton.h"

#include "render/Paint.h"
#include "render/SpriteCache.h"
#include "render/WaveStrip.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace padloom {
namespace {

using paint::fill;
using paint::fillRounded;
using Theme::Weight;

constexpr double kPi = std::numbers::pi;
constexpr double kKnobSweep = 3 * kPi / 2;
constexpr double kMinPanelWidth = 120;
constexpr int kMeterSegments = 24;
constexpr double kLaneLabelWidth = 40; // the lane's number, left of its strip
constexpr double kLaneRadius = 6;      // the lane well's corner radius

// −42 dB is empty, +3 dB full.
double meterFraction(double v) {
    if (v <= 0.0001) return 0;
    return std::clamp((20 * std::log10(v) + 42) / 45, 0.0, 1.0);
}

long long roundHalfAway(double v) {
    return static_cast<long long>(std::round(v));
}

SpriteCache& sprites() {
    return liveSprites();
}

// A circle of radius r about c stroked `width` wide in `color`, from a cached picture.
void cachedRing(QPainter& p, Point c, double r, const QColor& color, double width,
                double opacity = 1) {
    char key[80];
    std::snprintf(key, sizeof key, "ring %.4f %.4f %08x", r, width, color.rgba());
    const double m = r + width;
    sprites().draw(p, key, {c.x - m, c.y - m, 2 * m, 2 * m}, opacity, [&](QPainter& q) {
        // Centred on the picture's own copy of the position, so only r and width matter.
        paint::ring(q, c, r, color, width);
    });
}

// A disc of radius r about c in `color`, from a cached picture.
void cachedDisc(QPainter& p, Point c, double r, const QColor& color) {
    char key[64];
    std::snprintf(key, sizeof key, "disc %.4f %08x", r, color.rgba());
    sprites().draw(p, key, {c.x - r, c.y - r, 2 * r, 2 * r}, 1,
                   [&](QPainter& q) { paint::disc(q, c, r, color); });
}

// A finger's glow at device resolution `scale`: a disc of radius 1.2·r0 in white at 0.22,
// blurred with a Gaussian of standard deviation 0.8·r0, centred on the image's middle pixel.
// Built once per size; the canvas has no blur filter of its own.
const QImage& glowImage(double r0, double scale) {
    static double cachedR0 = -1, cachedScale = -1;
    static QImage image;
    if (r0 == cachedR0 && scale == cachedScale) return image;
    const double sigma = 0.8 * r0 * scale;
    const double radius = 1.2 * r0 * scale;
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    const int half = static_cast<int>(std::ceil(radius)) + reach + 1;
    const int n = 2 * half + 1;
    // Coverage of the sharp disc, sampled 4 × 4 per pixel.
    std::vector<double> cover(static_cast<std::size_t>(n) * n, 0.0), blurred(cover.size(), 0.0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x - half + (sx + 0.5) / 4 - 0.5,
                                 dy = y - half + (sy + 0.5) / 4 - 0.5;
                    inside += dx * dx + dy * dy <= radius * radius;
                }
            }
            cover[static_cast<std::size_t>(y) * n + x] = inside / 16.0;
        }
    }
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; ++k)
        sum += kernel[static_cast<std::size_t>(k + reach)] =
            std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& k : kernel)
        k /= sum;
    // Separable: rows into `blurred`, then columns back into `cover`.
    const auto at = [n](std::vector<double>& v, int x, int y) -> double& {
        return v[static_cast<std::size_t>(y) * n + x];
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double acc = 0;
            for (int k = -reach; k <= reach; ++k) {
                if (x + k >= 0 && x + k < n)
                    acc += kernel[static_cast<std::size_t>(k + reach)] * at(cover, x + k, y);
            }
            at(blurred, x, y) = acc;
        }
    }
    image = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < n; ++x) {
            double acc = 0;
            for (int k = -reach; k <= reach; ++k) {
                if (y + k >= 0 && y + k < n)
                    acc += kernel[static_cast<std::size_t>(k + reach)] * at(blurred, x, y + k);
            }
            const int v = static_cast<int>(std::lround(255 * 0.22 * acc)); // white, premultiplied
            row[x] = qRgba(v, v, v, v);
        }
    }
    cachedR0 = r0;
    cachedScale = scale;
    return image;
}

// Covers what was drawn inside `band` but outside `r`'s rounded corners with `color`, the
// colour the static layer shows around `r`: a rectangle clip plus this is much cheaper than
// clipping to the rounded shape.
void restoreCorners(QPainter& p, const Rect& r, double radius, const Rect& band,
                    const QColor& color) {
    char key[128];
    std::snprintf(key, sizeof key, "corners %.4f %.4f %.4f %.4f %.4f %.4f %08x", r.width(),
                  r.height(), radius, band.minX() - r.minX(), band.minY() - r.minY(), band.width(),
                  color.rgba());
    sprites().draw(p, key, band, 1, [&](QPainter& q) {
        QPainterPath outside;
        outside.addRect(qt(band));
        q.fillPath(outside.subtracted(paint::rounded(r, radius)), color);
    });
}

// A translucent radial line with rounded caps, painted opaque and composited at its opacity.
void radialLine(QPainter& p, Point c, double a, double r0, double r1, const QColor& color,
                double width, double opacity) {
    QPainterPath path;
    paint::addRadial(path, c, a, r0, r1);
    const QRectF b = path.boundingRect().adjusted(-width, -width, width, width);
    sprites().layer(p, {b.x(), b.y(), b.width(), b.height()}, opacity,
                    [&](QPainter& q) { q.strokePath(path, paint::pen(color, width, true)); });
}

} // namespace

void Renderer::drawLive(QPainter& p) const {
    drawLive(p, [](Part) { return true; });
}

void Renderer::drawLive(QPainter& p, const std::function<bool(Part)>& wanted) const {
    // A running Teach lays its opaque card over both lanes (teachCard), so their waveforms
    // would be painted only to be covered.
    const bool lanesHidden = m.teach() != nullptr;
    const auto deck = [&](int i, Part jog, Part transport, Part channel, Part meter) {
        if (wanted(jog)) liveJog(p, i);
        if (wanted(transport)) liveTransport(p, i);
        if (wanted(channel)) liveChannel(p, i);
        if (wanted(meter)) liveMeter(p, i);
    };
    if (wanted(Part::record)) liveRecord(p);
    if (L.compact) {
        deck(0, Part::jog0, Part::transport0, Part::channel0, Part::meter0);
    } else {
        if (wanted(Part::topBar)) liveTopBar(p);
        if (!lanesHidden && wanted(Part::lane0)) liveLane(p, 0);
        if (wanted(Part::panel0) || wanted(Part::head0)) livePanel(p, 0);
        deck(0, Part::jog0, Part::transport0, Part::channel0, Part::meter0);
        if (!lanesHidden && wanted(Part::lane1)) liveLane(p, 1);
        if (wanted(Part::panel1) || wanted(Part::head1)) livePanel(p, 1);
    }
    deck(1, Part::jog1, Part::transport1, Part::channel1, Part::meter1);
    if (wanted(Part::crossfader)) liveCrossfader(p);
    if (!L.compact) {
        if (wanted(Part::phase)) livePhase(p);
        if (wanted(Part::dropTarget)) liveDropTarget(p);
    }
    if (const Teach* teach = m.teach(); teach && wanted(Part::teach)) {
        teachOnSurface(p, *teach);
        if (L.compact) {
            teachHeader(p, *teach);
        } else {
            teachCard(p, *teach);
        }
    }
    if (wanted(Part::touches)) liveTouches(p);
}

std::vector<Renderer::LivePart> Renderer::liveParts() const {
    std::vector<LivePart> parts(static_cast<std::size_t>(Part::count));
    const auto part = [&](Part k) -> LivePart& { return parts[static_cast<std::size_t>(k)]; };
    const auto keyOf = [](LivePart& lp, std::initializer_list<double> values) {
        lp.key.insert(lp.key.end(), values);
    };
    const auto around = [](Point c, double r) { return Rect{c.x - r, c.y - r, 2 * r, 2 * r}; };
    const auto grown = [](const Rect& r, double dx, double dy) {
        return Rect{r.minX() - dx, r.minY() - dy, r.width() + 2 * dx, r.height() + 2 * dy};
    };
    const auto pointer = [](const void* v) {
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(v));
    };
    // Room for antialiased edges and rounded caps beyond each part's own geometry, points.
    constexpr double pad = 2;
    const bool midi = m.controllerMode();
    const double u = L.unit;
    const Rect whole{0, 0, L.size.width, L.size.height};

    if (!L.compact) {
        LivePart& top = part(Part::topBar);
        const Point dot{L.padPill.minX() + 16, L.padPill.midY()};
        top.boxes = {
            around(dot, 6 + pad),
            {L.meterMaxX - 120 - pad, L.topBar.midY() - 4 - pad, 120 + 2 * pad, 9 + 2 * pad}};
        const auto master = m.shownMaster();
        keyOf(top, {double(m.padMode()), m.padMode() ? std::sin(3.5 * t) : 0.0,
                    meterFraction(master[0]), meterFraction(master[1])});
    }
    // The record button is a part of its own: its words are shaped anew each time it is
    // painted, so the master meter beside it, which moves every frame, must not repaint it.
    // It changes with each second recorded and each 100 kB written.
    {
        LivePart& record = part(Part::record);
        record.boxes = {grown(L.recordButton, pad, pad)};
        const AppModel::RecordingShown& rec = m.recording;
        if (L.compact) {
            // The panel shows the record button only while a recording runs.
            keyOf(record, {double(rec.available && rec.on), std::floor(rec.seconds), double(midi)});
        } else {
            keyOf(record, {double(rec.available), double(rec.on), std::floor(rec.seconds),
                           std::floor(static_cast<double>(rec.bytes) / 1e5), double(rec.overruns),
                           double(midi)});
        }
    }
    const Part lanes[2] = {Part::lane0, Part::lane1}, panels[2] = {Part::panel0, Part::panel1};
    const Part heads[2] = {Part::head0, Part::head1};
    const Part jogs[2] = {Part::jog0, Part::jog1};
    const Part transports[2] = {Part::transport0, Part::transport1};
    const Part channels[2] = {Part::channel0, Part::channel1};
    const Part meters[2] = {Part::meter0, Part::meter1};
    for (int i = 0; i < 2; ++i) {
        const Layout::DeckLayout& DL = L.decks[i];
        const Deck& D = m.deck(i);
        const double track = pointer(D.track.get());
        // What the DJ software fed back, when the surface shows it (-1: nothing).
        const RemoteDeck* remote = m.remoteShown(i);
        const double remotePos = remote ? remote->position : -1;
        const double remoteSeconds = remote ? remote->seconds() : -1;
        const double remotePlaying = remote ? double(remote->playing) : -1;
        const double remoteCue = remote ? double(remote->cueLit) : -1;
        if (!L.compact) {
            LivePart& lane = part(lanes[i]);
            lane.boxes = {grown(L.lanes[i], pad, pad)};
            keyOf(lane,
                  {double(m.teach() != nullptr), double(midi), pointer(D.wave.get()), D.pos,
                   D.tempo, double(D.loopOn), D.loopIn, D.loopOut(), D.cuePos, double(D.loading)});
            LivePart& panel = part(panels[i]);
            panel.boxes = {grown(DL.overview, pad, pad)};
            keyOf(panel, {double(midi), pointer(D.wave.get()), double(D.loopOn), D.loopIn,
                          D.loopOut(), double(D.filling()), D.wave ? D.wave->analysed : 0.0,
                          D.wave ? D.wave->duration : 0.0, D.cuePos, remotePos, remotePlaying});
            // The overview's playhead and the played part's end move together, a fraction of
            // a pixel a frame: only the strip they cross is repainted.
            const Rect& O = DL.overview;
            const double dur = D.wave ? D.wave->duration : 0.0;
            const double x = remote ? O.minX() + O.width() * remote->position
                             : dur > 0 ? O.minX() + O.width() * D.pos / dur
                                       : O.minX();
            LivePart& head = part(heads[i]);
            head.boxes = {{x - 1 - pad, O.minY() - pad, 2 + 2 * pad, O.height() + 2 * pad}};
            head.sweeps = true;
            keyOf(head, {x});
        }
        LivePart& jog = part(jogs[i]);
        jog.boxes = {around(DL.jogCenter, DL.jogRadius + pad)};
        keyOf(jog, {double(touched(ControlID::jog(i)) || D.scratching), double(midi),
                    D.controllerAngle, D.pos, track, D.duration(), double(D.playing),
                    remoteSeconds, remotePos, remotePlaying});

        LivePart& transport = part(transports[i]);
        const double r = DL.buttonRadius + pad;
        transport.boxes = {around(DL.buttons[0], r), around(DL.buttons[1], r),
                           grown(DL.syncRect, pad, pad)};
        const bool pulsing = !midi && !D.playing && !D.cuePreview && D.track;
        keyOf(transport,
              {double(held(ControlID::cue(i))), double(cueLit(i)), double(held(ControlID::play(i))),
               double(D.playing), double(midi), double(D.cuePreview), track,
               pulsing ? std::sin(4 * t) : 0.0, double(touched(ControlID::sync(i))), remotePlaying,
               remoteCue});

        LivePart& channel = part(channels[i]);
        const double R = DL.knobRadius;
        channel.boxes = {grown(DL.tempoSlot, 0.026 * u + pad, 0.015 * u + pad),
                         grown(DL.faderSlot, 0.034 * u + pad, 0.018 * u + pad)};
        for (const Point& c : DL.knobCenters)
            channel.boxes.push_back(around(c, 1.16 * R + 1.25 + pad));
        keyOf(channel,
              {displayed(ControlID::tempo(i)), double(touched(ControlID::tempo(i))),
               displayed(ControlID::fader(i)), double(touched(ControlID::fader(i))), double(midi)});
        // The meter moves with the music while the knobs and sliders mostly rest, so it is a
        // part of its own: a playing deck repaints it alone.
        LivePart& meter = part(meters[i]);
        meter.boxes = {grown(DL.meter, pad, pad)};
        keyOf(meter,
              {double(midi), double(roundHalfAway(meterFraction(D.level) * kMeterSegments)),
               remote ? double(roundHalfAway(meterFraction(remote->level) * kMeterSegments)) : -1.0});
        for (const ControlID c :
             {ControlID::eqHigh(i), ControlID::eqMid(i), ControlID::eqLow(i), ControlID::filter(i)})
            keyOf(channel, {displayed(c), double(isActive(c))});
    }
    LivePart& cross = part(Part::crossfader);
    cross.boxes = {grown(L.crossSlot, 0.018 * u + pad, 0.034 * u + pad)};
    keyOf(cross, {m.rawValue(ControlID::crossfader()), double(touched(ControlID::crossfader()))});
    if (!L.compact) {
        LivePart& phase = part(Part::phase);
        phase.boxes = {grown(L.phaseMeter, 3 + pad, 3 + pad)};
        const auto d = midi ? m.remotePhaseOffset() : m.phaseOffset(1);
        keyOf(phase, {double(midi), double(d.has_value()), d.value_or(0)});
        LivePart& drop = part(Part::dropTarget);
        const int n = m.dropTarget ? *m.dropTarget : -1;
        if (n == 0 || n == 1)
            drop.boxes = {grown(L.lanes[n], pad, pad), grown(L.decks[n].panel, pad, pad)};
        keyOf(drop, {double(n)});
    }
    // A calibration in progress and the finger markers are drawn all over the surface from
    // state kept elsewhere: while either shows, every frame counts as changed everywhere.
    if (m.teach()) {
        part(Part::teach).boxes = {whole};
        keyOf(part(Part::teach), {t});
    }
    if (m.padMode() && inputs_ && (!inputs_->touches.empty() || !inputs_->grips.empty())) {
        part(Part::touches).boxes = {whole};
        keyOf(part(Part::touches), {t});
    }
    return parts;
}

void Renderer::liveRecord(QPainter& p) const {
    const bool shown = L.compact ? m.recording.available && m.recording.on : m.recording.available;
    if (shown) RecordButton::draw(p, L.recordButton, m);
}

void Renderer::liveTopBar(QPainter& p) const {
    if (m.padMode()) {
        const Point c{L.padPill.minX() + 16, L.padPill.midY()};
        const double g = std::sin(3.5 * t) * 0.5 + 0.5;
        paint::disc(p, c, 3.5 + 2.5 * g, Theme::alpha(Theme::play, (1 - g) * 0.25));
        paint::disc(p, c, 3.5, Theme::play);
    }
    const double w = 120;
    const auto master = m.shownMaster();
    const double levels[2] = {master[0], master[1]};
    const double ys[2] = {L.topBar.midY() - 4, L.topBar.midY() + 2};
    for (int k = 0; k < 2; ++k) {
        const double x = L.meterMaxX - w;
        const double len = w * meterFraction(levels[k]);
        if (len > 0.5) fillRounded(p, {x, ys[k], std::min(0.86 * w, len), 3}, 1.5, Theme::play);
        if (len > 0.86 * w) {
            fill(p, x + 0.86 * w, ys[k], len - 0.86 * w, 3,
                 len > 0.96 * w ? Theme::hot : Theme::cue);
        }
    }
}

Renderer::LaneStrip Renderer::laneStrip(int i, const QTransform& T) const {
    const Rect& lane = L.lanes[i];
    const auto devX = [&](double x) { return x * T.m11() + T.dx(); };
    const auto devY = [&](double y) { return y * T.m22() + T.dy(); };
    const int ox = static_cast<int>(std::lround(devX(lane.minX() + kLaneLabelWidth)));
    const int oy = static_cast<int>(std::lround(devY(lane.minY())));
    const int w = static_cast<int>(std::lround(devX(lane.maxX()))) - ox;
    const int h = static_cast<int>(std::lround(devY(lane.maxY()))) - oy;
    LaneStrip out;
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

void Renderer::liveLane(QPainter& p, int i) const {
    static WaveStrip strips[2]; // reused images, main thread only
    const Rect& lane = L.lanes[i];
    const Deck& D = m.deck(i);
    p.save();
    // A rectangle clip keeps every fill below on the raster engine's fast paths; the lane's
    // rounded corners are restored at the end.
    p.setClipRect(QRectF(lane.minX() + kLaneLabelWidth, lane.minY(), lane.width() - kLaneLabelWidth,
                         lane.height()),
                  Qt::IntersectClip);
    const double cx = lane.midX();
    const double pps = L.lanes[0].width() / AppModel::kLaneSecondsAtTempo1 / std::max(D.tempo, AppModel::kMinLaneTempo);
    const double t0 = D.pos - (cx - lane.minX()) / pps;
    const double t1 = D.pos + (lane.maxX() - cx) / pps;
    const auto X = [&](double tt) { return cx + (tt - D.pos) * pps; };
    // The lane is drawn under a plain scale (and translation) to device pixels.
    const double scale = p.deviceTransform().m11();

    if (m.controllerMode()) {
        drawLabel(p,
                  "Playing in your DJ software. Everything you do on the controller is sent to it "
                  "as MIDI.",
                  {lane.minX() + 54, lane.midY()}, Anchor::leading, Theme::text(12.5), Theme::ink2);
        p.restore();
        return;
    }
    if (D.wave && D.wave->count >= 2) {
        const Waveform& W = *D.wave;
        // The strip covers the clipped part of the lane at whole device pixels; the loop tint,
        // beat lines, bands and bar lines are composited into it (see WaveStrip).
        const QTransform& T = p.deviceTransform();
        const auto devY = [&](double y) { return y * T.m22() + T.dy(); };
        const LaneStrip frame = laneStrip(i, T);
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
        view.half = (0.5 * lane.height() - 6) * scale;
        if (D.loopOn) {
            const double in = gridX(D.loopIn);
            view.loop = std::make_pair(in, in + std::max(D.loopOut() - D.loopIn, 0.0) / spp);
        }
        // Beat and bar lines are 1 point wide, snapped to device pixels.
        if (W.bpm && *W.bpm > 30) {
            const double b = 60 / *W.bpm;
            const double f = W.firstBeat;
            for (auto k = static_cast<long long>(std::ceil((std::max(t0, 0.0) - f) / b));; ++k) {
                const double tk = static_cast<double>(k) * b + f;
                if (tk > std::min(W.duration, t1)) break;
                if (tk < 0) continue;
                const int x = static_cast<int>(std::llround(tk / spp - 0.5 * scale) - column0);
                (k % 4 == 0 ? view.bars : view.beats).push_back(x);
            }
        }
        view.lineWidth = static_cast<int>(std::lround(scale));
        view.beatTop = static_cast<int>(std::lround(devY(lane.minY() + 0.2 * lane.height()))) - oy;
        const QImage& strip = strips[i].paint(D.wave, view);
        p.save();
        paint::useDevicePixels(p);
        paint::drawImageBands(p, QPoint(ox, oy), strip, strip.rect());
        p.restore();
        if (D.loopOn) {
            fill(p, X(D.loopIn) - 1, lane.minY(), 2, lane.height(), Theme::play);
            fill(p, X(D.loopOut()) - 1, lane.minY(), 2, lane.height(), Theme::play);
        }
        const double xc = X(D.cuePos);
        if (xc > lane.minX() - 8 && xc < lane.maxX() + 8)
            fill(p, xc - 0.75, lane.minY(), 1.5, lane.height(), Theme::cue);
    } else {
        const std::string text =
            D.loading ? std::string("Loading…")
                      : std::string("Drop an audio file here, or press ") + (i == 0 ? "R" : "U");
        drawLabel(p, text, {lane.midX(), lane.midY()}, Anchor::center, Theme::text(12.5),
                  Theme::ink3);
    }
    fill(p, cx - 1, lane.minY(), 2, lane.height(), Theme::ink);
    QPainterPath marks;
    marks.moveTo(cx - 5, lane.minY());
    marks.lineTo(cx + 5, lane.minY());
    marks.lineTo(cx, lane.minY() + 6);
    marks.closeSubpath();
    marks.moveTo(cx - 5, lane.maxY());
    marks.lineTo(cx + 5, lane.maxY());
    marks.lineTo(cx, lane.maxY() - 6);
    marks.closeSubpath();
    p.fillPath(marks, Theme::hot);
    p.restore();
    // The lane's right-hand corners: cover what was drawn outside its rounded shape with the
    // window background the static layer shows there.
    restoreCorners(p, lane, kLaneRadius,
                   {lane.maxX() - kLaneRadius, lane.minY(), kLaneRadius, lane.height()}, Theme::bg);
}

void Renderer::livePanel(QPainter& p, int i) const {
    const Layout::DeckLayout& DL = L.decks[i];
    const Deck& D = m.deck(i);
    if (DL.panel.width() <= kMinPanelWidth) return;
    if (m.controllerMode()) {
        if (const RemoteDeck* R = m.remoteShown(i)) liveRemoteOverview(p, DL.overview, *R);
        return;
    }
    if (!D.wave || !(D.wave->duration > 0)) return;
    const Rect& O = DL.overview;
    const double dur = D.wave->duration;
    const auto X = [&](double tt) { return O.minX() + O.width() * tt / dur; };
    p.save();
    p.setClipRect(qt(O), Qt::IntersectClip);
    fill(p, O.minX(), O.minY(), std::max(X(D.pos) - O.minX(), 0.0), O.height(),
         Theme::alpha(Theme::well, 0.6));
    if (D.loopOn) {
        fill(p, X(D.loopIn), O.minY(), std::max(X(D.loopOut()) - X(D.loopIn), 2.0), O.height(),
             Theme::alpha(Theme::play, 0.5));
    }
    if (D.filling() && D.wave->analysed < dur) {
        // Still loading: the part not yet decoded and analysed is veiled.
        const double edge = X(std::max(D.wave->analysed, 0.0));
        fill(p, edge, O.minY(), O.maxX() - edge, O.height(), Theme::alpha(Theme::bg, 0.55));
        fill(p, edge - 0.5, O.minY(), 1, O.height(), Theme::ink3);
    }
    fill(p, X(D.cuePos) - 0.75, O.minY(), 1.5, O.height(), Theme::cue);
    fill(p, X(D.pos) - 1, O.minY(), 2, O.height(), Theme::ink);
    p.restore();
    // The overview's rounded ends sit on the panel.
    restoreCorners(p, O, 4, {O.minX(), O.minY(), 4, O.height()}, Theme::panel);
    restoreCorners(p, O, 4, {O.maxX() - 4, O.minY(), 4, O.height()}, Theme::panel);
}

void Renderer::liveRemoteOverview(QPainter& p, const Rect& O, const RemoteDeck& R) const {
    // Without the DJ software's waveform, the overview shows how far it has played.
    const double x = O.minX() + O.width() * std::clamp(R.position, 0.0, 1.0);
    p.save();
    p.setClipRect(qt(O), Qt::IntersectClip);
    fill(p, O.minX(), O.minY(), std::max(x - O.minX(), 0.0), O.height(), Theme::alpha(Theme::well, 0.6));
    fill(p, x - 1, O.minY(), 2, O.height(), Theme::ink);
    p.restore();
    restoreCorners(p, O, 4, {O.minX(), O.minY(), 4, O.height()}, Theme::panel);
    restoreCorners(p, O, 4, {O.maxX() - 4, O.minY(), 4, O.height()}, Theme::panel);
}

void Renderer::liveJog(QPainter& p, int i) const {
    const Layout::DeckLayout& DL = L.decks[i];
    const Deck& D = m.deck(i);
    const double R = DL.jogRadius;
    const Point C = DL.jogCenter;
    const QColor& accent = Theme::deck[i];
    const bool isHeld = touched(ControlID::jog(i)) || D.scratching;
    const bool midi = m.controllerMode();
    // Fed back, the platter turns with the DJ software's deck as it does with our own.
    const RemoteDeck* remote = m.remoteShown(i);
    const double a = remote  ? remote->seconds() / AppModel::kPlatterSecondsPerTurn * 2 * kPi
                     : midi ? D.controllerAngle
                            : D.pos / AppModel::kPlatterSecondsPerTurn * 2 * kPi;

    // Each tick is filled as its own small convex outline (a rounded cap is a half circle of
    // five points): the raster engine's convex fill is about twice as fast as stroking the
    // same lines.
    const auto tick = [&](double aj, double r0, double r1, double width, bool round) {
        const QPointF A = paint::clockPoint(C, r0, aj), B = paint::clockPoint(C, r1, aj);
        const QPointF d(std::sin(aj), -std::cos(aj)); // outward along the tick
        const QPointF n(-d.y(), d.x());
        const double h = width / 2;
        QVarLengthArray<QPointF, 12> outline;
        outline.append(A + n * h);
        outline.append(B + n * h);
        if (round) {
            for (int k = 1; k < 4; ++k) {
                const double th = k * kPi / 4;
                outline.append(B + (n * std::cos(th) + d * std::sin(th)) * h);
            }
        }
        outline.append(B - n * h);
        outline.append(A - n * h);
        if (round) {
            for (int k = 1; k < 4; ++k) {
                const double th = k * kPi / 4;
                outline.append(A - (n * std::cos(th) + d * std::sin(th)) * h);
            }
        }
        p.drawConvexPolygon(outline.constData(), static_cast<int>(outline.size()));
    };
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::ink3);
    for (int j = 0; j < 48; ++j) {
        if (j % 4 != 0) tick(j * 2 * kPi / 48 + a, 0.885 * R, 0.93 * R, 1, false);
    }
    p.setBrush(Theme::ink2);
    for (int j = 0; j < 48; j += 4)
        tick(j * 2 * kPi / 48 + a, 0.86 * R, 0.95 * R, 1.5, true);
    p.setBrush(Qt::NoBrush);

    const double duration = remote ? remote->duration : D.duration();
    const bool shown = remote ? remote->loaded : D.track && !midi;
    if (shown && duration > 0) {
        const double frac = std::max((remote ? remote->position : D.pos / duration), 0.004);
        if ((remote ? remote->playing : D.playing) || isHeld) {
            paint::arc(p, C, R - 2.5, 0, frac * 2 * kPi, accent, 2.5);
        } else {
            // Dimmed while paused: the layer covers only the arc's own box.
            QPainterPath arc;
            paint::addArc(arc, C, R - 2.5, 0, frac * 2 * kPi);
            const QRectF b = arc.boundingRect().adjusted(-2.5, -2.5, 2.5, 2.5);
            sprites().layer(p, {b.x(), b.y(), b.width(), b.height()}, 0.55,
                            [&](QPainter& q) { q.strokePath(arc, paint::pen(accent, 2.5, true)); });
        }
    }
    if (isHeld) cachedRing(p, C, 0.8 * R, accent, 2);
    radialLine(p, C, a, 0.38 * R, 0.76 * R, Theme::ink, std::max(0.022 * R, 2.0),
               D.track || midi ? 0.95 : 0.3);
    cachedRing(p, C, 0.34 * R, accent, 1.5, isHeld ? 0.9 : 0.35);
}

void Renderer::liveTransport(QPainter& p, int i) const {
    const Layout::DeckLayout& DL = L.decks[i];
    const Deck& D = m.deck(i);
    const double r = DL.buttonRadius;
    const bool midi = m.controllerMode();
    const QColor pressed = Theme::alpha(Qt::black, 0.25);

    const RemoteDeck* remote = m.remoteShown(i);
    const bool playing = remote ? remote->playing : D.playing;
    const bool cueHeld = held(ControlID::cue(i));
    if (cueHeld) cachedDisc(p, DL.buttons[0], r, pressed);
    cachedRing(p, DL.buttons[0], r - 1.5, cueLit(i) || cueHeld ? Theme::cue : Theme::hairline, 2);

    const bool playHeld = held(ControlID::play(i));
    QColor ringColor = Theme::hairline;
    double ringOpacity = 1;
    bool glyphLit = false;
    if (playing || (midi && playHeld)) {
        ringColor = Theme::play;
        glyphLit = true;
    } else if (!midi) {
        if (D.cuePreview) {
            ringColor = Theme::play;
            glyphLit = true;
        } else if (D.track) {
            ringColor = Theme::play;
            ringOpacity = (std::sin(4 * t) * 0.5 + 0.5) * 0.4 + 0.25;
        }
    }
    const Point c = DL.buttons[1];
    if (playHeld) cachedDisc(p, c, r, pressed);
    cachedRing(p, c, r - 1.5, ringColor, 2, ringOpacity);
    const double k = 0.3 * r;
    QPainterPath glyph;
    glyph.moveTo(c.x - 1.15 * k, c.y - k);
    glyph.lineTo(c.x - 1.15 * k, c.y + k);
    glyph.lineTo(c.x + 0.2 * k, c.y);
    glyph.closeSubpath();
    glyph.addRect(c.x + 0.48 * k, c.y - k, 0.28 * k, 2 * k);
    glyph.addRect(c.x + 0.98 * k, c.y - k, 0.28 * k, 2 * k);
    glyph.setFillRule(Qt::WindingFill);
    p.fillPath(glyph, glyphLit ? Theme::play : Theme::ink3);

    if (touched(ControlID::sync(i))) {
        const Rect& S = DL.syncRect;
        p.strokePath(paint::rounded(S, 0.3 * S.height()), paint::pen(Theme::ink, 1.5));
    }
}

void Renderer::liveChannel(QPainter& p, int i) const {
    const Layout::DeckLayout& DL = L.decks[i];
    const QColor& accent = Theme::deck[i];
    const double u = L.unit;

    const auto thumb = [&](const Rect& r, const QRectF& line, const QColor& lineColor,
                           bool isTouched, const QColor& outline) {
        const QPainterPath body = paint::rounded(r, 3);
        p.fillPath(body, Theme::thumb);
        p.fillRect(line, lineColor);
        p.strokePath(body, isTouched ? paint::pen(outline, 1.5) : paint::pen(Theme::well, 1));
    };

    {
        const double v = displayed(ControlID::tempo(i));
        const double y = DL.tempoSlot.minY() + DL.tempoSlot.height() * v;
        const Rect r{DL.tempoSlot.minX() - 0.026 * u, y - 0.015 * u, 0.052 * u, 0.03 * u};
        thumb(r, QRectF(r.minX() + 3, r.midY() - 1, r.width() - 6, 2),
              std::abs(v - 0.5) < 0.001 ? Theme::play : Theme::ink, touched(ControlID::tempo(i)),
              accent);
    }

    const ControlID knobs[4] = {ControlID::eqHigh(i), ControlID::eqMid(i), ControlID::eqLow(i),
                                ControlID::filter(i)};
    const double R = DL.knobRadius;
    for (int k = 0; k < 4; ++k) {
        const Point c = DL.knobCenters[k];
        const double a = (displayed(knobs[k]) - 0.5) * kKnobSweep;
        if (std::abs(a) > 0.01)
            paint::arc(p, c, 1.16 * R, std::min(0.0, a), std::max(0.0, a), accent, 2.5);
        if (isActive(knobs[k])) cachedRing(p, c, R + 1, accent, 1.5);
        QPainterPath pointer;
        paint::addRadial(pointer, c, a, 0.22 * R, 0.88 * R);
        p.strokePath(pointer, paint::pen(Theme::ink, std::max(0.1 * R, 2.0), true));
    }

    {
        const double v = displayed(ControlID::fader(i));
        const double y = DL.faderSlot.maxY() - DL.faderSlot.height() * v;
        const Rect r{DL.faderSlot.minX() - 0.034 * u, y - 0.018 * u, 0.068 * u, 0.036 * u};
        thumb(r, QRectF(r.minX() + 3, r.midY() - 1, r.width() - 6, 2), accent,
              touched(ControlID::fader(i)), accent);
    }
}

void Renderer::liveMeter(QPainter& p, int i) const {
    const Rect& M = L.decks[i].meter;
    const double s = M.height() / kMeterSegments;
    const RemoteDeck* remote = m.remoteShown(i);
    const float level = remote ? remote->level : m.deck(i).level;
    const long long lit =
        m.controllerMode() && !remote ? 0 : roundHalfAway(meterFraction(level) * kMeterSegments);
    for (int j = 0; j < lit; ++j) {
        const QColor& c = j <= 18 ? Theme::play : (j <= 21 ? Theme::cue : Theme::hot);
        fill(p, M.minX(), M.maxY() - (j + 1) * s + 1, M.width(), s - 1.5, c);
    }
}

void Renderer::liveCrossfader(QPainter& p) const {
    const double u = L.unit;
    const Rect& C = L.crossSlot;
    const double v = m.rawValue(ControlID::crossfader());
    const double x = C.minX() + C.width() * v;
    const Rect r{x - 0.018 * u, C.minY() - 0.034 * u, 0.036 * u, 0.068 * u};
    const QPainterPath body = paint::rounded(r, 3);
    p.fillPath(body, Theme::thumb);
    fill(p, r.midX() - 1, r.minY() + 3, 2, r.height() - 6, Theme::ink);
    p.strokePath(body, touched(ControlID::crossfader()) ? paint::pen(Theme::ink, 1.5)
                                                        : paint::pen(Theme::well, 1));
}

void Renderer::livePhase(QPainter& p) const {
    const Rect& P = L.phaseMeter;
    fill(p, P.midX() - 0.5, P.minY() - 3, 1, P.height() + 6, Theme::ink3);
    const auto d = m.controllerMode() ? m.remotePhaseOffset() : m.phaseOffset(1);
    if (!d) return;
    const double x = P.midX() + (P.width() - 8) * *d;
    fillRounded(p, {x - 2.5, P.minY() - 2, 5, P.height() + 4}, 1.5,
                std::abs(*d) < 0.03 ? Theme::play : Theme::cue);
}

void Renderer::liveDropTarget(QPainter& p) const {
    if (!m.dropTarget || *m.dropTarget < 0 || *m.dropTarget > 1) return;
    const int n = *m.dropTarget;
    const QColor& accent = Theme::deck[n];
    for (const Rect& r : {L.lanes[n], L.decks[n].panel}) {
        const QPainterPath shape = paint::rounded(r, 8);
        p.fillPath(shape, Theme::alpha(accent, 0.1));
        p.strokePath(shape, paint::pen(accent, 1.5));
    }
    drawLabel(p, "Drop to load on deck " + std::to_string(n + 1),
              {L.lanes[n].midX(), L.lanes[n].midY()}, Anchor::center,
              Theme::text(13, Weight::semibold), Theme::ink);
}

void Renderer::liveTouches(QPainter& p) const {
    if (!m.padMode() || !inputs_) return;
    const auto colorOf = [](ControlID c) {
        return c.kind == ControlID::Kind::crossfader ? Theme::ink : Theme::deck[c.deck];
    };
    for (const LiveInputs::Grip& g : inputs_->grips) {
        paint::line(p, g.a, g.b, Theme::alpha(colorOf(g.knob), 0.7), 1.5);
    }
    const double r0 = std::max(0.022 * L.unit, 10.0);
    std::set<ControlID> labelled;
    for (const LiveInputs::Touch& touch : inputs_->touches) {
        const bool captured = touch.capture != LiveInputs::Capture::none;
        const QColor color = captured ? colorOf(touch.control) : Theme::ink;
        const Point P = touch.pos;
        // The glow, placed at the device pixel nearest the finger (half a pixel is nothing in
        // a blur this wide).
        if (p.deviceTransform().type() <= QTransform::TxScale) {
            const QTransform& T = p.deviceTransform();
            const QImage& glow = glowImage(r0, T.m11());
            const QPointF d = T.map(qt(P));
            const int half = glow.width() / 2;
            p.save();
            paint::useDevicePixels(p);
            paint::drawImageBands(p,
                                  QPoint(static_cast<int>(std::floor(d.x())) - half,
                                         static_cast<int>(std::floor(d.y())) - half),
                                  glow, glow.rect());
            p.restore();
        }
        paint::disc(p, P, r0, Theme::alpha(Qt::white, 0.92));
        paint::ring(p, P, r0 + 3, Theme::alpha(color, captured ? 0.95 : 0.4), 2);
        if (!captured || labelled.count(touch.control)) continue;
        labelled.insert(touch.control);
        const double y = P.y - r0 - 16;
        const std::string name = touch.control.shortName();
        const double w = 6.2 * static_cast<double>(QString::fromStdString(name).size()) + 14;
        fillRounded(p, {P.x - w / 2, y - 9, w, 18}, 5, Theme::alpha(Theme::bg, 0.9));
        drawLabel(p, name, {P.x, y}, Anchor::center, Theme::caption(11, Weight::bold), color);
    }
}

} // namespace padloom
