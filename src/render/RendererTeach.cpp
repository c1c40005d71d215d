// The Teach visuals: guides on the surface, the card over the lanes (or the overlay's header
// line), the step pips and the large visual of the current step. All animation is a function
// of the frame time and the lock-in times.
#include "render/Renderer.h"

#include "render/KnobView.h"

#include "render/Paint.h"
#include "render/SpriteCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace padloom {
namespace {

using Step = Teach::Step;
using Theme::Weight;

constexpr double kPi = std::numbers::pi;
constexpr double kBreath = 2.4;    // seconds of one breathing cycle of the guide
constexpr double kFlash = 0.7;     // seconds of the lock-in ring
constexpr double kPipFill = 0.3;   // seconds a locked pip takes to fill
constexpr double kTickPulse = 0.4; // seconds the step-list tick pulses
constexpr double kGotIt = 1.2;     // seconds the learned value stays green

constexpr const char* kStepNames[5] = {"Twist", "Circle", "Push", "Slide", "Rest"};

struct StepText {
    const char* headline;
    const char* prompt;
    const char* description;
};

constexpr StepText kTexts[6] = {
    {"Twist a knob", "Grip deck 1 FILTER, turn left then right, lift",
     "Two fingers either side of deck 1's FILTER. Turn your hand left as far as is comfortable, "
     "then "
     "right, then lift."},
    {"Circle a knob", "Circle on deck 1 HI until it feels like a full turn, lift",
     "One fingertip on deck 1's HI. Draw circles until it feels like you turned it all the way, "
     "then lift."},
    {"Push a fader", "Push deck 1's fader bottom to top, lift",
     "One finger at the bottom of deck 1's fader. Push it to the top in one move, then lift."},
    {"Slide the crossfader", "Slide the crossfader end to end, lift",
     "Slide the crossfader from one end to the other in one move, then lift."},
    {"Rest a finger", "Rest one finger and keep it still",
     "Put one finger down anywhere and keep it still."},
    {"That's your feel", "Try it — return keeps it, delete starts again",
     "Try it now: the controller already plays with your feel. Return keeps it."},
};

constexpr const char* kDoneKeys[3][2] = {
    {"return", "Keep my feel"}, {"delete", "Teach it again"}, {"esc", "Put the old feel back"}};

int index(Step s) {
    return static_cast<int>(s);
}

// When `s` locked in, if it has.
std::optional<double> lockedAt(const Teach& teach, Step s) {
    const auto it = teach.completed().find(s);
    return it == teach.completed().end() ? std::nullopt : std::optional<double>(it->second);
}

// The step that locked in last; steps are visited in order, so the first wins a tie.
std::optional<Step> lastLocked(const Teach& teach) {
    std::optional<Step> best;
    double latest = 0;
    for (const auto& [step, time] : teach.completed()) {
        if (!best || time > latest) best = step, latest = time;
    }
    return best;
}

std::optional<double> latestLockIn(const Teach& teach) {
    const auto s = lastLocked(teach);
    return s ? lockedAt(teach, *s) : std::nullopt;
}

bool attemptStarted(const Teach& teach) {
    return teach.span() > 0.001 || teach.restHeld() > 0;
}

} // namespace

std::pair<QPainterPath, Point> Renderer::outline(Step step) const {
    const double u = L.unit;
    const double Rk = L.decks[0].knobRadius;
    QPainterPath path;
    if (step == Step::twist || step == Step::dial) {
        const auto c =
            L.knobCenter(step == Step::twist ? ControlID::filter(0) : ControlID::eqHigh(0))
                .value_or(Point{0, 0});
        path.addEllipse(qt(c), 1.72 * Rk, 1.72 * Rk);
        return {path, c};
    }
    const double mm = 0.045 * u;
    if (step == Step::fader) {
        const Rect& F = L.decks[0].faderSlot;
        const Rect r{F.minX() - 1.2 * mm, F.minY() - 0.62 * mm, 2.4 * mm, F.height() + 1.24 * mm};
        return {paint::rounded(r, 1.2 * mm), {r.midX(), r.midY()}};
    }
    if (step == Step::cross) {
        const Rect& C = L.crossSlot;
        const Rect r{C.minX() - 0.55 * mm, C.minY() - 1.25 * mm, C.width() + 1.1 * mm, 2.2 * mm};
        return {paint::rounded(r, 1.1 * mm), {r.midX(), r.midY()}};
    }
    const Point c{L.surface.midX(), L.surface.midY()};
    path.addEllipse(qt(c), 0.08 * u, 0.08 * u);
    return {path, c};
}

std::optional<std::string> Renderer::learned(const Teach& teach, Step s) const {
    if (s == Step::done) return std::nullopt;
    const auto mtext = teach.measured(s);
    if (!mtext) return std::nullopt;
    if (teach.step() == Step::done) {
        const Feel& now = teach.result();
        const Feel& was = teach.before();
        char buf[96];
        if (s == Step::dial && now.dialGain > 0 && was.dialGain > 0) {
            const double turnsNow = 3 * kPi / 2 / now.dialGain / (2 * kPi);
            const double turnsWas = 3 * kPi / 2 / was.dialGain / (2 * kPi);
            if (std::abs(turnsNow - turnsWas) >= 0.05) {
                std::snprintf(buf, sizeof buf, "%.1f circles = full knob  (was %.1f)", turnsNow,
                              turnsWas);
                return buf;
            }
        }
        if (s == Step::twist && now.twistGain > 0 && was.twistGain > 0) {
            const double degreesNow = 3 * kPi / 2 / now.twistGain * 180 / kPi;
            const double degreesWas = 3 * kPi / 2 / was.twistGain * 180 / kPi;
            if (std::abs(degreesNow - degreesWas) >= 1) {
                std::snprintf(buf, sizeof buf, "%.0f° of hand = full knob  (was %.0f°)", degreesNow,
                              degreesWas);
                return buf;
            }
        }
    }
    return mtext;
}

void Renderer::teachOnSurface(QPainter& p, const Teach& teach) const {
    const double phi = std::fmod(t, kBreath) / kBreath * 2 * kPi;
    const double c = std::cos(phi);
    const bool resting = teach.step() == Step::rest && teach.restSince().has_value();
    if (teach.step() != Step::done && !resting) {
        // The guide is painted once in opaque ink and composited at its (breathing) opacity.
        const auto [path, anchor] = outline(teach.step());
        const bool solid = teach.touched();
        const QRectF b = path.boundingRect().adjusted(-2, -2, 2, 2);
        const std::string key = "guide " + std::to_string(static_cast<int>(teach.step())) +
                                (solid ? " solid" : " dashed") + " " + std::to_string(b.width()) +
                                " " + std::to_string(b.height());
        liveSprites().draw(p, key, {b.x(), b.y(), b.width(), b.height()},
                           solid ? 0.55 : 0.25 + 0.25 * (0.5 - 0.5 * c), [&](QPainter& q) {
                               q.strokePath(path, solid ? paint::pen(Theme::ink, 1.5)
                                                        : paint::dashed(Theme::ink, 1.5, 4, 4));
                           });
    }
    if (!teach.touched() && teach.step() != Step::done) {
        const auto [path, A] = outline(teach.step());
        const double Rk = L.decks[0].knobRadius;
        const double f = 0.5 - 0.5 * c;
        std::vector<Point> ghosts;
        switch (teach.step()) {
        case Step::twist: {
            const double th = -0.6 * c;
            for (double a : {th - 2.36, th + 0.78}) {
                const QPointF q = paint::clockPoint(A, 1.25 * Rk, a);
                ghosts.push_back({q.x(), q.y()});
            }
            break;
        }
        case Step::dial: {
            const QPointF q = paint::clockPoint(A, 0.55 * Rk, phi);
            ghosts.push_back({q.x(), q.y()});
            break;
        }
        case Step::fader: {
            const Rect& F = L.decks[0].faderSlot;
            ghosts.push_back({F.minX(), F.maxY() - f * F.height()});
            break;
        }
        case Step::cross:
            ghosts.push_back({L.crossSlot.minX() + f * L.crossSlot.width(), L.crossSlot.minY()});
            break;
        case Step::rest:
            ghosts.push_back(A);
            break;
        case Step::done:
            break;
        }
        const double r = 0.022 * L.unit;
        for (const Point& g : ghosts) {
            paint::disc(p, g, r, Theme::alpha(Theme::ink, 0.12));
            p.strokePath(paint::circle(g, r),
                         paint::dashed(Theme::alpha(Theme::ink, 0.8), 1.5, 3, 3));
        }
    }
    if (const auto latest = latestLockIn(teach); latest && t - *latest < kFlash) {
        const double k = (t - *latest) / kFlash;
        const auto [path, A] = outline(*lastLocked(teach));
        QTransform grow;
        grow.translate(A.x, A.y);
        grow.scale(1 + 0.25 * k, 1 + 0.25 * k);
        grow.translate(-A.x, -A.y);
        const QPainterPath ring = grow.map(path);
        const QRectF b = ring.boundingRect().adjusted(-3, -3, 3, 3);
        liveSprites().layer(p, {b.x(), b.y(), b.width(), b.height()}, 1 - k,
                            [&](QPainter& q) { q.strokePath(ring, paint::pen(Theme::play, 3)); });
    }
}

void Renderer::teachPips(QPainter& p, const Teach& teach, double x, double y, double w) const {
    const double pw = (w - 16) / 5;
    for (int i = 0; i < 5; ++i) {
        const Step s = static_cast<Step>(i);
        const double px = x + i * (pw + 4);
        paint::fillRounded(p, {px, y, pw, 4}, 2, Theme::hairline);
        if (const auto tc = lockedAt(teach, s)) {
            const double k = std::clamp((t - *tc) / kPipFill, 0.0, 1.0);
            if (k > 0) paint::fillRounded(p, {px, y, pw * k, 4}, 2, Theme::play);
        } else if (s == teach.step()) {
            double started = 0;
            switch (s) {
            case Step::twist:
                started = teach.span() / (3 * kPi / 4);
                break;
            case Step::dial:
                started = teach.span() / (3 * kPi);
                break;
            case Step::fader:
            case Step::cross:
                started = teach.span() / 0.35;
                break;
            case Step::rest:
                started = teach.restHeld() * 0.5;
                break;
            case Step::done:
                break;
            }
            if (started > 0 && teach.progress() > 0) {
                paint::fillRounded(p, {px, y, pw * teach.progress(), 4}, 2, Theme::ink2);
            }
        }
    }
}

void Renderer::teachHeader(QPainter& p, const Teach& teach) const {
    const Rect& H = L.header;
    paint::fill(p, 118, 3, H.width() - 130, H.height() - 4, Theme::bg);
    teachPips(p, teach, 128, H.midY(), 84);
    const StepText& texts = kTexts[index(teach.step())];
    const auto style = Theme::text(11.5, Weight::medium);
    const Point at{226, H.midY() + 2};
    if (!teach.note().empty()) {
        drawLabel(p, teach.note(), at, Anchor::leading, style, Theme::cue);
        return;
    }
    if (teach.step() != Step::done && attemptStarted(teach)) {
        drawLabel(p, std::string(texts.prompt) + "   ·   " + teach.reading(), at, Anchor::leading,
                  style, Theme::ink);
        return;
    }
    if (const auto latest = latestLockIn(teach); latest && t - *latest < kGotIt) {
        if (const auto text = learned(teach, *lastLocked(teach))) {
            drawLabel(p, "Got it: " + *text, at, Anchor::leading, style, Theme::play);
            return;
        }
    }
    drawLabel(p, texts.prompt, at, Anchor::leading, style, Theme::ink);
}

void Renderer::teachCard(QPainter& p, const Teach& teach) const {
    const Rect& a = L.lanes[0];
    const Rect& b = L.lanes[1];
    const double left = std::min(a.minX(), b.minX()), top = std::min(a.minY(), b.minY());
    const Rect K{left, top, std::max(a.maxX(), b.maxX()) - left,
                 std::max(a.maxY(), b.maxY()) - top};
    const QPainterPath card = paint::rounded(K, 8);
    p.fillPath(card, Theme::panel);
    p.strokePath(card, paint::pen(Theme::hairline, 1));

    const double x0 = K.minX() + 24;
    const double cw = std::min(0.3 * K.width(), 340.0);
    const double vs = K.height() - 20;
    const double xr = K.maxX() - 330;
    const bool roomy = x0 + cw + vs + 40 < xr;
    const double vcx = roomy ? (x0 + cw + xr) / 2 : x0 + cw + 28 + vs / 2;

    const std::string progress =
        teach.step() == Step::done
            ? "All five taught"
            : "Step " + std::to_string(std::min(index(teach.step()), 4) + 1) + " of 5";
    drawLabel(p, "Teach Padloom your hands  ·  " + progress, {x0, K.minY() + 20}, Anchor::leading,
              Theme::caption(10.5), Theme::ink3);
    teachPips(p, teach, x0, K.minY() + 32, cw);
    const StepText& texts = kTexts[index(teach.step())];
    drawLabel(p, texts.headline, {x0, K.minY() + 60}, Anchor::leading,
              Theme::text(19, Weight::semibold), Theme::ink);
    if (!teach.note().empty()) {
        drawLabel(p, teach.note(), {x0, K.minY() + 86}, Anchor::leading,
                  Theme::text(12.5, Weight::medium), Theme::cue);
    } else {
        drawWrapped(p, texts.description, {x0, K.minY() + 76, cw, K.height() - 100},
                    Theme::text(12.5), Theme::ink2);
    }
    if (teach.step() != Step::done) {
        drawLabel(p, "delete starts again  ·  Y or esc stops", {x0, K.maxY() - 15}, Anchor::leading,
                  Theme::text(11), Theme::ink3);
    }
    teachVisual(p, teach, {vcx - vs / 2, K.minY() + 10, vs, vs});

    if (!(xr > x0 + cw + vs + 40)) return;
    const double h = (K.height() - 28) / 5;
    for (int i = 0; i < 5; ++i) {
        const Step s = static_cast<Step>(i);
        const double y = K.minY() + 14 + h / 2 + i * h;
        const Point mc{xr + 6, y};
        const auto text = learned(teach, s);
        const bool current = s == teach.step();
        if (text) {
            const double age = t - lockedAt(teach, s).value_or(t - 10);
            const double r = age >= 0 && age < kTickPulse
                                 ? 6.5 * (1 + 0.3 * std::sin(kPi * age / kTickPulse))
                                 : 6.5;
            paint::disc(p, mc, r, Theme::play);
            QPainterPath tick;
            tick.moveTo(xr + 3, y + 0.2);
            tick.lineTo(xr + 5.2, y + 2.4);
            tick.lineTo(xr + 9.2, y - 2.4);
            p.strokePath(tick, paint::pen(Theme::bg, 1.8, true));
        } else if (current) {
            paint::ring(p, mc, 6, Theme::ink, 1.5);
            paint::disc(p, mc, 2.5, Theme::ink);
        } else {
            paint::ring(p, mc, 6, Theme::hairline, 1.2);
        }
        drawLabel(p, kStepNames[i], {xr + 22, y}, Anchor::leading, Theme::caption(11.5),
                  text || current ? Theme::ink : Theme::ink3);
        if (text) {
            const double age = t - lockedAt(teach, s).value_or(t - 10);
            const bool fresh = age < kGotIt;
            drawLabel(p, *text, {xr + 76, y}, Anchor::leading,
                      Theme::readout(12, fresh ? Weight::semibold : Weight::regular),
                      fresh ? Theme::play : Theme::ink2);
        } else if (current && attemptStarted(teach)) {
            drawLabel(p, teach.reading(), {xr + 76, y}, Anchor::leading, Theme::readout(12),
                      Theme::ink2);
        }
    }
}

void Renderer::teachVisual(QPainter& p, const Teach& teach, const Rect& V) const {
    const double cx = V.midX(), cy = V.midY() - 8;
    const double s = 0.34 * std::min(V.width(), V.height());
    const Point C{cx, cy};
    const Point readingAt{cx, V.maxY() - 8};
    const auto readingStyle = Theme::readout(15, Weight::semibold);
    const double span = teach.span();
    switch (teach.step()) {
    case Step::twist:
    case Step::dial: {
        const double r = 0.66 * s;
        KnobView::drawBody(p, C, r);
        if (teach.step() == Step::dial) {
            double Z = span;
            for (int i = 0; i < 4 && Z > 0.01; ++i) {
                const double radius = (0.94 + 0.08 * i) * s;
                const double end = std::min(Z, 2 * kPi);
                liveSprites().layer(
                    p, {C.x - radius - 3, C.y - radius - 3, 2 * radius + 6, 2 * radius + 6},
                    0.3 + 0.12 * i,
                    [&](QPainter& q) { paint::arc(q, C, radius, 0, end, Theme::ink, 2.5); });
                Z -= 2 * kPi;
            }
        } else if (span > 0.01) {
            const double radius = 1.08 * s;
            liveSprites().layer(
                p, {C.x - radius - 4, C.y - radius - 4, 2 * radius + 8, 2 * radius + 8}, 0.4,
                [&](QPainter& q) {
                    paint::arc(q, C, radius, teach.lo(), teach.hi(), Theme::ink, 4);
                });
        }
        QPainterPath pointer;
        paint::addRadial(pointer, C, teach.cum(), 0.22 * r, 0.88 * r);
        p.strokePath(pointer, paint::pen(Theme::ink, 4, true));
        const char* none = teach.step() == Step::dial ? "0.00 turns" : "0°";
        drawLabel(p, span > 0.001 ? teach.reading() : std::string(none), readingAt, Anchor::center,
                  readingStyle, Theme::ink);
        break;
    }
    case Step::fader:
    case Step::cross: {
        const bool vertical = teach.step() == Step::fader;
        const double len = 2 * s;
        const Rect slotRect =
            vertical ? Rect{cx - 2, cy - s, 4, len} : Rect{cx - s, cy - 2, len, 4};
        paint::fillRounded(p, slotRect, 2, Theme::well);
        const double covered = teach.progress() * len;
        const Rect done = vertical ? Rect{cx - 2, cy + s - covered, 4, covered}
                                   : Rect{cx - s, cy - 2, covered, 4};
        paint::fillRounded(p, done, 2, Theme::ink2);
        const Point at = vertical ? Point{cx, cy + s - covered} : Point{cx - s + covered, cy};
        const Rect thumb =
            vertical ? Rect{at.x - 20, at.y - 8, 40, 16} : Rect{at.x - 8, at.y - 20, 16, 40};
        const QPainterPath body = paint::rounded(thumb, 3);
        p.fillPath(body, Theme::thumb);
        p.strokePath(body, paint::pen(Theme::well, 1));
        if (vertical) {
            paint::fill(p, thumb.minX() + 3, thumb.midY() - 1, thumb.width() - 6, 2,
                        Theme::deck[0]);
        } else {
            paint::fill(p, thumb.midX() - 1, thumb.minY() + 3, 2, thumb.height() - 6, Theme::ink);
        }
        drawLabel(p, (span > 0.001 ? teach.reading() : std::string("0%")) + " of the pad",
                  readingAt, Anchor::center, readingStyle, Theme::ink);
        break;
    }
    case Step::rest: {
        paint::ring(p, C, s, Theme::hairline, 5);
        if (teach.progress() > 0) paint::arc(p, C, s, 0, teach.progress() * 2 * kPi, Theme::ink, 5);
        paint::ring(p, C, 0.35 * s, Theme::hairline, 1);
        const double d = std::min(0.35 * s, s * teach.restDriftNow() * 40);
        paint::disc(p, {cx + std::cos(1.7 * t) * d, cy + std::sin(1.7 * t) * d}, 6,
                    teach.restSince() ? Theme::ink : Theme::ink3);
        drawLabel(p, teach.restHeld() > 0 ? teach.reading() : std::string("0.0 s"), readingAt,
                  Anchor::center, readingStyle, Theme::ink);
        break;
    }
    case Step::done: {
        const double x = V.midX() - 110;
        for (int k = 0; k < 3; ++k) {
            const double y = V.midY() - 38 + 38 * k;
            const Rect chip{x, y - 12, 58, 24};
            if (k == 0) {
                paint::fillRounded(p, chip, 5, Theme::ink);
                drawLabel(p, kDoneKeys[k][0], {chip.midX(), y}, Anchor::center,
                          Theme::text(11.5, Weight::semibold), Theme::bg);
                drawLabel(p, kDoneKeys[k][1], {x + 72, y}, Anchor::leading,
                          Theme::text(14, Weight::semibold), Theme::ink);
            } else {
                paint::strokeRounded(p, chip, 5, Theme::hairline, 1);
                drawLabel(p, kDoneKeys[k][0], {chip.midX(), y}, Anchor::center,
                          Theme::text(11.5, Weight::medium), Theme::ink2);
                drawLabel(p, kDoneKeys[k][1], {x + 72, y}, Anchor::leading, Theme::text(13),
                          Theme::ink2);
            }
        }
        break;
    }
    }
}

} // namespace padloom
