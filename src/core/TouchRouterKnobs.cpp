// Knob gestures: two fingers either side of a knob grip and twist it; one finger circling
// on it dials it.
#include "core/TouchRouter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace padloom {
namespace {

// Distances are fractions of the layout's unit, times seconds.
constexpr double kMateReach = 0.46;        // a grip partner lands at most this far away
constexpr double kFreshTravel = 0.02;      // a partner that has moved less than this ...
constexpr double kFreshTime = 0.35;        // ... and landed less than this long ago is fresh
constexpr double kMidpointReach = 0.13;    // a gripped knob's centre lies this close to the pair
constexpr double kMinTwistArm = 1;         // points: closer to the partner, no angle is defined
constexpr double kHeadingFade = 0.003;     // the heading forgets over this much travel
constexpr double kMinHeading = 0.0015;     // shorter headings give no direction yet
constexpr double kMaxDialStep = 1.2;       // radians: a sharper turn is a reversal, not a dial
constexpr double kPointerDragTravel = 0.4; // units of vertical drag for a knob's full range

// A knob's full range takes three quarters of a turn at gain 1.
constexpr double kRadiansPerRange = 3 * std::numbers::pi / 2;

using CaptureKind = TouchRouter::Capture::Kind;

double stepAngle(Vec a, Vec b) {
    return std::atan2(cross(a, b), dot(a, b));
}

// Buttons and sliders: a finger there is busy and never part of a grip.
bool isBusy(const std::optional<ControlID>& c) {
    return c && (c->isButton() || c->isSlider());
}

std::optional<ControlID> knobOnly(const std::optional<ControlID>& c) {
    return c && c->isKnob() ? c : std::nullopt;
}

const TouchRouter::Sample* newestAtOrBefore(const std::vector<TouchRouter::Sample>& trail,
                                            double cutoff) {
    const auto it = std::find_if(trail.rbegin(), trail.rend(),
                                 [&](const TouchRouter::Sample& s) { return s.time <= cutoff; });
    return it == trail.rend() ? nullptr : &*it;
}

} // namespace

std::optional<TouchRouter::GripMatch> TouchRouter::findGrip(Point p, double time) const {
    const Layout& layout = model_.layout();
    const double u = layout.unit;
    const auto landed = layout.core(p);
    const auto landKnob = knobOnly(landed);
    const bool newBusy = isBusy(landed);

    std::vector<const Touch*> candidates;
    for (const Touch& t : touches_) {
        if (t.kind == Kind::finger && distance(t.pos, p) < kMateReach * u) candidates.push_back(&t);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Touch* a, const Touch* b) {
        return distance(a->pos, p) < distance(b->pos, p);
    });

    for (const Touch* c : candidates) {
        const CaptureKind kind = c->capture.kind;
        const bool fresh = c->travel < kFreshTravel * u && time - c->startTime < kFreshTime;
        const bool loose =
            kind == CaptureKind::jog || kind == CaptureKind::ring || kind == CaptureKind::none;

        // Midpoint rule: the pair straddles a knob.
        if (fresh && (kind == CaptureKind::knob || kind == CaptureKind::slide || loose)) {
            const Point m = midpoint(p, c->pos);
            std::optional<ControlID> nearest;
            double best = kMidpointReach * u;
            for (int d = 0; d < 2; ++d) {
                for (int i = 0; i < 4; ++i) {
                    const double dist = distance(layout.decks[d].knobCenters[i], m);
                    if (dist <= best) { // equal distance: the later knob wins
                        best = dist;
                        nearest = ControlID{static_cast<ControlID::Kind>(
                                                static_cast<int>(ControlID::Kind::eqHigh) + i),
                                            d};
                    }
                }
            }
            if (nearest) {
                const auto startedOn = layout.core(c->start);
                const auto startKnob = knobOnly(startedOn);
                // Two fingers on the neighbours above and below a knob grip the one between.
                const bool straddle = startKnob && landKnob && !(*startKnob == *landKnob) &&
                                      startKnob->deck == landKnob->deck &&
                                      !(*nearest == *startKnob) && !(*nearest == *landKnob);
                if (!newBusy && !isBusy(startedOn) &&
                    (!startKnob || !landKnob || *startKnob == *landKnob || straddle)) {
                    return GripMatch{c->id, *nearest, true};
                }
            }
        }
        // Landing rule: a fresh loose finger pairs with one that lands on a knob.
        if (fresh && loose && landKnob) return GripMatch{c->id, *landKnob, true};
        // Dialing rule: a finger already on a knob gets a partner; a late partner keeps
        // what the dial reached.
        if (kind == CaptureKind::knob) {
            const ControlID x = c->capture.control;
            if (!landed || *landed == x) return GripMatch{c->id, x, fresh};
            if (landed->kind == ControlID::Kind::jog && fresh) return GripMatch{c->id, x, true};
        }
    }
    return std::nullopt;
}

void TouchRouter::formGrip(Touch& landing, const GripMatch& match) {
    release(match.mate, match.undo);
    Touch* mate = find(match.mate);
    mate->capture = Capture::grip(match.knob);
    mate->engaged = true;
    mate->trail.clear();
    landing.capture = Capture::grip(match.knob);
    landing.engaged = true;
    store(landing);
    model_.feel(Feedback::grip);
    if (TouchTeach* teach = model_.teach()) teach->began(match.knob);
}

void TouchRouter::moveGrip(Touch& touch, Point from, double time) {
    // Each finger turns the knob about its partner's current position, so when both
    // fingers rotate their contributions add up.
    const Touch* mate = gripMate(touch.id);
    if (!mate) return;
    const Vec a = from - mate->pos;
    const Vec b = touch.pos - mate->pos;
    if (a.length() <= kMinTwistArm || b.length() <= kMinTwistArm) return;
    const ControlID knob = touch.capture.control;
    const double gain = model_.activeFeel().twistGain / kRadiansPerRange;
    model_.setRaw(knob, model_.rawValue(knob) + stepAngle(a, b) * gain);
    record(touch, knob, time);
}

void TouchRouter::moveKnob(Touch& touch, Vec delta, double time) {
    const ControlID knob = touch.capture.control;
    const double u = unit();
    if (touch.kind == Kind::pointer) {
        model_.setRaw(knob, model_.rawValue(knob) + delta.y / (-kPointerDragTravel * u));
        return;
    }
    // The heading is the recent direction of motion; a circling finger turns it by a full
    // turn per circle whatever the circle's size, while straight strokes barely turn it.
    const Vec old = touch.heading;
    touch.heading = delta + old * std::exp(-delta.length() / (kHeadingFade * u));
    if (!touch.engaged) {
        if (touch.travel <= model_.activeFeel().landingSlop * u) return;
        touch.engaged = true;
    }
    if (old.length() <= kMinHeading * u || touch.heading.length() <= kMinHeading * u) return;
    const double angle = stepAngle(old, touch.heading);
    if (std::abs(angle) >= kMaxDialStep) return;
    const double gain = model_.activeFeel().dialGain / kRadiansPerRange;
    model_.setRaw(knob, model_.rawValue(knob) + angle * gain);
    record(touch, knob, time);
}

void TouchRouter::measureForTeach(Touch& touch, Point from, Vec delta, TouchTeach& teach) {
    const ControlID c = touch.capture.control;
    const double u = unit();
    switch (touch.capture.kind) {
    case CaptureKind::slide:
        teach.slide(c, c.kind == ControlID::Kind::crossfader ? delta.x / u : -delta.y / u);
        break;
    case CaptureKind::knob: {
        const Vec old = touch.heading;
        touch.heading = delta + old * std::exp(-delta.length() / (kHeadingFade * u));
        if (old.length() <= kMinHeading * u || touch.heading.length() <= kMinHeading * u) break;
        const double angle = stepAngle(old, touch.heading);
        if (std::abs(angle) < kMaxDialStep) teach.dial(angle, c);
        break;
    }
    case CaptureKind::grip: {
        const Touch* mate = gripMate(touch.id);
        if (!mate) break;
        const Vec a = from - mate->pos;
        const Vec b = touch.pos - mate->pos;
        if (a.length() > kMinTwistArm && b.length() > kMinTwistArm) teach.twist(stepAngle(a, b), c);
        break;
    }
    default:
        break; // platter moves are not measured
    }
}

void TouchRouter::correctGripLift(const Touch& touch, std::optional<TouchId> mateId, double time) {
    const double cutoff = time - kLiftLookBack;
    const Touch* mate = mateId ? find(*mateId) : nullptr;
    const Sample* own = newestAtOrBefore(touch.trail, cutoff);
    const Sample* other = mate ? newestAtOrBefore(mate->trail, cutoff) : nullptr;
    const bool ownLater = !touch.trail.empty() && touch.trail.back().time > cutoff;
    const bool otherLater = mate && !mate->trail.empty() && mate->trail.back().time > cutoff;
    if (!ownLater && !otherLater) return;
    const Sample* chosen = own;
    if (other && (!own || other->time > own->time)) chosen = other;
    if (!chosen) return;
    if (liftedSlowly(touch.pos, *chosen, time)) model_.setRaw(touch.capture.control, chosen->value);
}

} // namespace padloom
