// Platters: the jog wheels of both decks.
#include "render/PlatterView.h"

#include "render/LivePaint.h"
#include "render/Paint.h"
#include "render/SpriteCache.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kPi = std::numbers::pi;
// Radii as multiples of the platter's radius R.
constexpr double kFace = 0.8;                       // the face inside the tick ring
// The grooves lie between the hub's edge (0.34 R) and the face's edge (0.8 R).
constexpr double kGrooves[3] = {0.448, 0.544, 0.64};
constexpr double kHub = 0.34;                       // the hub and its ring
constexpr double kHubLabelRise = 0.05, kHubLabelSize = 0.27;
constexpr double kStateDrop = 0.19, kStateSize = 0.075; // the state word under the number
constexpr double kMinStateSize = 9;                     // points
constexpr double kHeldRing = 0.8;
constexpr double kNeedleFrom = 0.38, kNeedleTo = 0.76;
constexpr double kNeedleWidth = 0.022;              // of R, at least kMinNeedleWidth points
constexpr double kMinNeedleWidth = 2;
constexpr double kMinorTickFrom = 0.885, kMinorTickTo = 0.93;
constexpr double kMajorTickFrom = 0.86, kMajorTickTo = 0.95;
// Ticks sit 7.5° apart. Every fourth one is major, which gives 12 majors 30° apart, like the hours
// on a clock.
constexpr int kTicks = 48;                          // round the ring; every fourth is major
// Widths and insets in points.
constexpr double kMinorTickWidth = 1, kMajorTickWidth = 1.5;
constexpr double kArcInset = 2.5;                   // the played arc inside the rim
constexpr double kArcWidth = 2.5;
// 0.004 of a turn is about 1.4°, so a track at its very start still shows a short arc.
constexpr double kMinPlayed = 0.004;                // the played arc shows at least this much
constexpr double kPausedArcOpacity = 0.55;
constexpr double kHeldRingWidth = 2;
constexpr double kHubRingWidth = 1.5;
constexpr double kHubRingHeld = 0.9, kHubRingResting = 0.35; // its opacity
constexpr double kNeedleLoaded = 0.95, kNeedleEmpty = 0.3;   // the needle's opacity

} // namespace

// Layers are painted back to front: body, rim line, face, grooves, hub, then the deck number, so
// deck_ 0 reads "1".
void PlatterView::drawStatic(QPainter& p, const Renderer& r) const {
    const Layout::DeckLayout& D = place(r);
    const Point C = D.jogCenter;
    const double R = D.jogRadius;
    paint::disc(p, C, R, Theme::part);
    // With a 1-point pen on radius R − 0.5, the whole stroke lies inside the disc's edge.
    paint::ring(p, C, R - 0.5, Theme::hairline, 1);
    paint::disc(p, C, kFace * R, Theme::platterFace);
    paint::ring(p, C, kFace * R, Theme::well, 2);
    QPainterPath grooves;
    // All three grooves go into one path, so a single stroke call draws them.
    for (double k : kGrooves) grooves.addEllipse(qt(C), k * R, k * R);
    p.strokePath(grooves, paint::pen(Theme::hairlineSoft, 1));
    paint::disc(p, C, kHub * R, Theme::well);
    drawLabel(p, std::to_string(deck_ + 1), {C.x, C.y - kHubLabelRise * R}, Anchor::center,
              Theme::readout(kHubLabelSize * R, Weight::bold), accent());
}

// The first matching case wins. A controller-mode scratch beats everything else, and a shown
// remote deck beats the local one. Controller mode with no remote deck says MIDI. The default
// "Pause" covers a loaded local deck that is stopped.
void PlatterView::drawText(QPainter& p, const Renderer& r) const {
    const Deck& D = deck(r);
    const bool midi = r.m.controllerMode();
    const RemoteDeck* remote = this->remote(r);
    const char* word = "Pause";
    QColor colour = Theme::ink3;
    if (midi && D.scratching) {
        word = "Touch", colour = accent();
    } else if (remote && !remote->loaded) {
        word = "Empty";
    } else if (remote && remote->playing) {
        word = "Play", colour = Theme::play;
    } else if (remote) {
        word = "Pause";
    } else if (midi) {
        word = "MIDI";
    } else if (!D.track) {
        word = D.loading ? "Loading" : "Empty";
    } else if (D.scratching) {
        word = "Scratch", colour = accent();
    } else if (D.bending) {
        word = "Bend", colour = accent();
    } else if (D.playing || D.cuePreview) {
        word = "Play", colour = Theme::play;
    }
    const Layout::DeckLayout& DL = place(r);
    const double R = DL.jogRadius;
    drawLabel(p, word, {DL.jogCenter.x, DL.jogCenter.y + kStateDrop * R}, Anchor::center,
              Theme::caption(std::max(kStateSize * R, kMinStateSize), Weight::bold), colour);
}

// The angle is one turn per kPlatterSecondsPerTurn seconds of play: at exactly that many seconds,
// a = 2π and the needle is back at 12 o'clock. Controller mode with no remote deck uses the deck's
// controllerAngle directly.
void PlatterView::drawLive(QPainter& p, const Renderer& r) const {
    const int i = deck_;
    const Layout::DeckLayout& DL = r.L.decks[i];
    const AppModel& m = r.m;
    const Deck& D = m.deck(i);
    const double R = DL.jogRadius;
    const Point C = DL.jogCenter;
    const QColor& accent = Theme::deck[i];
    const bool isHeld = r.touched(ControlID::jog(i)) || D.scratching;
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
        // d points outward along the tick and n is d turned a right angle, so ±n·h marks the
        // tick's two sides.
        const QPointF d(std::sin(aj), -std::cos(aj)); // outward along the tick
        const QPointF n(-d.y(), d.x());
        const double h = width / 2;
        QVarLengthArray<QPointF, 12> outline;
        outline.append(A + n * h);
        outline.append(B + n * h);
        if (round) {
            // The 45°, 90° and 135° points between B + n·h and B − n·h complete the five-point
            // half circle round the outer end; the loop for A mirrors it at the inner end.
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
    // The ticks are brush-filled with no outline. Minors use ink3 and majors ink2, and the brush
    // is cleared again afterwards.
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::ink3);
    for (int j = 0; j < kTicks; ++j) {
        // Multiples of 4 are skipped here because the majors' loop draws them, so 36 minor and 12
        // major ticks never overlap.
        if (j % 4 != 0)
            tick(j * 2 * kPi / kTicks + a, kMinorTickFrom * R, kMinorTickTo * R, kMinorTickWidth,
                 false);
    }
    p.setBrush(Theme::ink2);
    for (int j = 0; j < kTicks; j += 4)
        tick(j * 2 * kPi / kTicks + a, kMajorTickFrom * R, kMajorTickTo * R, kMajorTickWidth, true);
    p.setBrush(Qt::NoBrush);

    const double duration = remote ? remote->duration : D.duration();
    // A local arc needs a track and no controller mode, and a remote one needs its deck loaded.
    const bool shown = remote ? remote->loaded : D.track && !midi;
    if (shown && duration > 0) {
        // The remote position is used as a fraction as it stands, while the local one is seconds
        // over duration: 30 s of a 120 s track gives 0.25, an arc from 12 to 3 o'clock.
        const double frac = std::max((remote ? remote->position : D.pos / duration), kMinPlayed);
        if ((remote ? remote->playing : D.playing) || isHeld) {
            paint::arc(p, C, R - kArcInset, 0, frac * 2 * kPi, accent, kArcWidth);
        } else {
            // Dimmed while paused: the layer covers only the arc's own box.
            QPainterPath arc;
            paint::addArc(arc, C, R - kArcInset, 0, frac * 2 * kPi);
            // The box is grown by the arc's width on every side so that the rounded caps fit
            // inside the layer.
            const QRectF b = arc.boundingRect().adjusted(-kArcWidth, -kArcWidth, kArcWidth, kArcWidth);
            liveSprites().layer(p, {b.x(), b.y(), b.width(), b.height()}, kPausedArcOpacity,
                                [&](QPainter& q) { q.strokePath(arc, paint::pen(accent, kArcWidth, true)); });
        }
    }
    if (isHeld) live::cachedRing(p, C, kHeldRing * R, accent, kHeldRingWidth);
    // The needle is max(0.022 R, 2) points wide, so R = 60 gives 1.32 and it uses 2.
    live::radialLine(p, C, a, kNeedleFrom * R, kNeedleTo * R, Theme::ink,
                     std::max(kNeedleWidth * R, kMinNeedleWidth),
                     D.track || midi ? kNeedleLoaded : kNeedleEmpty);
    live::cachedRing(p, C, kHub * R, accent, kHubRingWidth, isHeld ? kHubRingHeld : kHubRingResting);
}

void PlatterView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const int i = deck_;
    const Layout::DeckLayout& DL = r.L.decks[i];
    const AppModel& m = r.m;
    const Deck& D = m.deck(i);
    const RemoteDeck* remote = m.remoteShown(i);
    Renderer::LivePart part;
    part.boxes = {box::around(DL.jogCenter, DL.jogRadius + box::kPad)};
    // The key holds the held state, mode, angle, positions, track, duration and play flags read
    // above; each remote field stands at −1 while no remote deck is shown.
    part.key = {double(r.touched(ControlID::jog(i)) || D.scratching), double(m.controllerMode()),
                D.controllerAngle, D.pos, box::pointer(D.track.get()), D.duration(),
                double(D.playing), remote ? remote->seconds() : -1, remote ? remote->position : -1,
                remote ? double(remote->playing) : -1};
    out.push_back(std::move(part));
}

} // namespace padloom
