// The life of one contact: landing, moving, lifting, the per-frame tick and the rules shared
// by every control (taps, double taps, tap restore, lift correction).
#include "core/TouchRouter.h"

#include <limits>

#include <algorithm>
#include <utility>

namespace padloom {
namespace {

// Thresholds; distances are fractions of the layout's unit, times are seconds.
constexpr double kTapTravel = 0.03;
// A lift counts as a tap only when its path length stays under kTapTravel units and it lasts under
// this long; with a unit of 100 points, a 2-point wobble lifted after 0.2 s is a tap, while the
// same wobble held for 0.3 s is not.
constexpr double kTapDuration = 0.25;
// Two taps on the same slider or knob less than this far apart set it back to its default; a tap
// on a different control starts a new pair instead.
constexpr double kDoubleTapWindow = 0.45;
constexpr double kGripClearance = 0.34; // a third finger this close to a grip holds nothing
constexpr double kRingShare = 0.82;     // of the platter radius: beyond it a finger rides the ring
constexpr double kJogHoldTime = 0.06;   // a finger resting this long on a platter takes it

using CaptureKind = TouchRouter::Capture::Kind;

// The value a double tap restores: 1.0 for a fader, 0.5 for every other slider or knob.
double defaultValue(ControlID c) {
    return c.kind == ControlID::Kind::fader ? 1.0 : 0.5;
}

} // namespace

// A contact holding nothing names no control, so TouchTeach and similar callers receive nullopt
// rather than a default ControlID.
std::optional<ControlID> TouchRouter::Capture::held() const {
    if (kind == Kind::none) return std::nullopt;
    return control;
}

TouchRouter::TouchRouter(RouterHost& model) : model_(model) {}

// A linear search is enough for a handful of contacts; the returned pointer is invalidated by any
// push_back or erase on touches_.
TouchRouter::Touch* TouchRouter::find(TouchId id) {
    const auto it =
        std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == id; });
    return it == touches_.end() ? nullptr : &*it;
}

const TouchRouter::Touch* TouchRouter::find(TouchId id) const {
    return const_cast<TouchRouter*>(this)->find(id);
}

// Replacing in place keeps the contact's landing position in touches_, which the landing-order and
// lead-finger rules depend on.
void TouchRouter::store(Touch touch) {
    if (Touch* existing = find(touch.id)) {
        *existing = std::move(touch);
    } else {
        touches_.push_back(std::move(touch));
    }
}

bool TouchRouter::teachRunning() const {
    const TouchTeach* teach = model_.teach();
    return teach && teach->isRunning();
}

double TouchRouter::unit() const {
    return model_.layout().unit;
}

void TouchRouter::began(TouchId id, Point at, double time, Kind kind) {
    // A contact that never reported its end is finished before the identity starts afresh.
    if (find(id)) ended(id, time);

    Touch touch;
    touch.id = id;
    touch.kind = kind;
    touch.pos = touch.start = at;
    touch.startTime = touch.lastTime = time;
    // Only the pointer acts from its landing; a finger's capture waits until it passes its travel
    // or hold threshold.
    touch.engaged = kind == Kind::pointer;

    if (kind == Kind::finger) {
        // Grip pairing is tried before anything else, and formGrip stores the contact itself,
        // which is why this branch returns early.
        if (const auto match = findGrip(at, time)) {
            formGrip(touch, *match);
            return;
        }
        // With a unit of 100 points, a finger landing within 34 points of a grip's midpoint is
        // stored holding nothing, with no feedback and no teach notification.
        const double clearance = kGripClearance * unit();
        for (const Grip& grip : grips()) {
            if (distance(at, midpoint(grip.a, grip.b)) <= clearance) {
                store(touch);
                return;
            }
        }
    }

    touch.capture = captureAt(at, touch);
    // The pointer is engaged from its landing, so a press on the inner platter takes hold of
    // the record at once, as a resting finger does once it engages; its drag then scratches.
    const bool pointerScratch = kind == Kind::pointer && touch.capture.kind == CaptureKind::jog &&
                                !teachRunning() && !leadJogTouch(touch.capture.deck());
    // Storing before the host calls means any lookups they cause can already find the new contact.
    store(touch);
    if (pointerScratch) model_.scratchBegin(touch.capture.deck());
    if (TouchTeach* teach = model_.teach()) teach->began(touch.capture.held());

    if (kind == Kind::finger) {
        switch (touch.capture.kind) {
        case CaptureKind::ring:
        case CaptureKind::slide:
        case CaptureKind::knob:
            model_.feel(Feedback::grab);
            break;
        case CaptureKind::button:
            model_.feel(Feedback::press);
            break;
        default:
            break; // a platter gives its grab when it engages
        }
    }
}

// Platters are checked first, then knobs, then sliders; anything else hit is treated as a button.
// Knobs and sliders record their landing value so a tap or a release can restore it.
TouchRouter::Capture TouchRouter::captureAt(Point p, Touch& touch) {
    const auto hit = model_.layout().control(p);
    if (!hit) return Capture::none();
    const ControlID c = *hit;
    if (c.kind == ControlID::Kind::jog) {
        const auto& deck = model_.layout().decks[c.deck];
        // With a platter radius of 100 points, a press 90 points out is on the ring; it bends only
        // while the deck plays and is not being scratched, and otherwise it takes the platter.
        const bool onRing = distance(p, deck.jogCenter) > kRingShare * deck.jogRadius;
        if (onRing && model_.isPlaying(c.deck) && !model_.isScratching(c.deck)) {
            return Capture::ring(c.deck);
        }
        return Capture::jog(c.deck);
    }
    if (c.isKnob()) {
        touch.startValue = model_.rawValue(c);
        return Capture::knob(c);
    }
    if (c.isSlider()) {
        touch.startValue = model_.rawValue(c);
        return Capture::slide(c);
    }
    // During teach the button is captured but not pressed; the early return in ended then also
    // skips buttonUp.
    if (c.isButton() && !teachRunning()) model_.buttonDown(c);
    return Capture::button(c);
}

void TouchRouter::moved(TouchId id, Point to, double time) {
    Touch* stored = find(id);
    // Unknown contacts and unchanged positions are dropped before any state changes, so lastTime
    // and travel only advance on real motion.
    if (!stored || stored->pos == to) return;

    // Work on a copy: the platter's lead lookup must see the contacts as they were before
    // this move. The trail is moved out rather than copied (nothing reads the stored one
    // until the contact is stored again), which keeps a move free of allocation.
    Touch touch = std::move(*stored);
    const Point from = touch.pos;
    const Vec delta = to - from;
    const double dt = time - touch.lastTime;
    touch.pos = to;
    touch.lastTime = time;
    // Travel is path length, not net displacement, so a finger that moves back and forth still
    // leaves the tap and slop thresholds behind.
    touch.travel += delta.length();

    if (teachRunning()) {
        measureForTeach(touch, from, delta, *model_.teach());
    } else {
        switch (touch.capture.kind) {
        case CaptureKind::jog:
            moveJog(touch, from, delta, dt);
            break;
        case CaptureKind::ring:
            moveRing(touch, from, delta, dt);
            break;
        case CaptureKind::slide:
            moveSlide(touch, delta, time);
            break;
        case CaptureKind::knob:
            moveKnob(touch, delta, time);
            break;
        case CaptureKind::grip:
            moveGrip(touch, from, time);
            break;
        case CaptureKind::button:
        case CaptureKind::none:
            break;
        }
    }
    store(std::move(touch));
}

// Each sample holds the control's value after the move; once the trail exceeds kTrailLength (40),
// the oldest samples are dropped.
void TouchRouter::record(Touch& touch, ControlID control, double time) {
    touch.trail.push_back({time, touch.pos, model_.rawValue(control)});
    if (touch.trail.size() > kTrailLength) {
        touch.trail.erase(touch.trail.begin(),
                          touch.trail.begin() + (touch.trail.size() - kTrailLength));
    }
}

// The mate is the other contact with an equal capture, meaning grip kind and the same knob.
const TouchRouter::Touch* TouchRouter::gripMate(TouchId id) const {
    const Touch* touch = find(id);
    if (!touch || touch->capture.kind != CaptureKind::grip) return nullptr;
    for (const Touch& other : touches_) {
        if (!(other.id == id) && other.capture == touch->capture) return &other;
    }
    return nullptr;
}

// The mate must be looked up while this contact is still listed, and the contact is copied before
// the erase invalidates the stored pointer.
void TouchRouter::ended(TouchId id, double time) {
    const Touch* stored = find(id);
    if (!stored) return;
    std::optional<TouchId> mate;
    if (const Touch* m = gripMate(id)) mate = m->id;
    const Touch touch = *stored;
    std::erase_if(touches_, [&](const Touch& t) { return t.id == id; });

    if (teachRunning()) {
        TouchTeach& teach = *model_.teach();
        if (touch.capture.kind == CaptureKind::grip && mate) {
            Touch* survivor = find(*mate);
            // In teach mode the surviving finger keeps dialing the same knob alone, with its
            // heading restarted.
            survivor->capture = Capture::knob(touch.capture.control);
            survivor->heading = {};
        }
        teach.ended(touch.capture.held());
        // The rest timer is cleared only when the last contact lifts during the rest step.
        if (touches_.empty() && teach.isAtRestStep()) teach.clearRestTimer();
        return;
    }

    const bool tap = touch.travel < kTapTravel * unit() && time - touch.startTime < kTapDuration;
    // Only finger lifts are corrected; a pointer release leaves the value exactly where the drag
    // put it.
    if (touch.kind == Kind::finger) repairValue(touch, mate, tap, time);
    endCapture(touch, mate, tap, time);
}

bool TouchRouter::liftedSlowly(Point pos, const Sample& before, double time) const {
    // Speed is distance divided by elapsed time, floored at 1 ms. With a unit of 100 points,
    // moving 1 point in 0.07 s gives about 14 points/s, under the 25 points/s limit, so the lift
    // counts as slow.
    const double speed = distance(pos, before.pos) / std::max(time - before.time, kMinLiftInterval);
    return speed < kLiftMaxSpeed * unit();
}

void TouchRouter::repairValue(const Touch& touch, std::optional<TouchId> mate, bool tap,
                              double time) {
    const ControlID c = touch.capture.control;
    switch (touch.capture.kind) {
    case CaptureKind::slide:
    case CaptureKind::knob: {
        if (tap) {
            // A tap never moves a value.
            if (model_.rawValue(c) != touch.startValue) model_.setRaw(c, touch.startValue);
            return;
        }
        // The reference is the newest sample at least kLiftLookBack old. A later sample must also
        // exist, otherwise nothing moved the control during the lift and it is left alone.
        const double cutoff = time - kLiftLookBack;
        const auto newestBefore = std::find_if(touch.trail.rbegin(), touch.trail.rend(),
                                               [&](const Sample& s) { return s.time <= cutoff; });
        if (newestBefore == touch.trail.rend() || !(touch.trail.back().time > newestBefore->time))
            return;
        if (liftedSlowly(touch.pos, *newestBefore, time)) model_.setRaw(c, newestBefore->value);
        return;
    }
    case CaptureKind::grip:
        if (!tap) correctGripLift(touch, mate, time);
        return;
    default:
        return;
    }
}

void TouchRouter::endCapture(const Touch& touch, std::optional<TouchId> mate, bool tap,
                             double time) {
    const ControlID c = touch.capture.control;
    switch (touch.capture.kind) {
    case CaptureKind::jog:
        // Scratching ends only when no other engaged contact still holds this deck's platter.
        if (!holdsEngagedJog(touch.capture.deck())) model_.scratchEnd(touch.capture.deck());
        break;
    case CaptureKind::ring:
        // The bend time is cleared only after the last ring rider on this deck lifts.
        if (!holdsRing(touch.capture.deck())) model_.clearBendTime(touch.capture.deck());
        break;
    case CaptureKind::slide:
    case CaptureKind::knob:
        if (!tap) break;
        if (lastTap_ && lastTap_->control == c && time - lastTap_->time < kDoubleTapWindow) {
            model_.setRaw(c, defaultValue(c));
            lastTap_.reset();
        } else {
            lastTap_ = Tap{c, time};
        }
        break;
    case CaptureKind::grip:
        // The surviving finger's landing value becomes the knob's current value, so a later tap
        // restores the result of the twist rather than the value before the grip.
        if (mate) {
            // The survivor starts over as a single finger: it must pass the landing slop
            // again before it dials.
            Touch* survivor = find(*mate);
            survivor->capture = Capture::knob(c);
            survivor->startValue = model_.rawValue(c);
            survivor->trail.clear();
            survivor->heading = {};
            survivor->engaged = false;
            survivor->travel = 0;
        }
        break;
    case CaptureKind::button:
        model_.buttonUp(c);
        break;
    case CaptureKind::none:
        break;
    }
}

void TouchRouter::release(TouchId id, bool undo) {
    Touch* touch = find(id);
    if (!touch) return;
    const Capture old = touch->capture;
    const bool wasEngaged = touch->engaged;
    const double startValue = touch->startValue;
    // The capture is cleared before the holds checks so that this contact no longer counts as
    // holding its own platter or ring.
    touch->capture = Capture::none();

    switch (old.kind) {
    case CaptureKind::slide:
    case CaptureKind::knob:
        if (undo) model_.setRaw(old.control, startValue);
        break;
    case CaptureKind::ring:
        if (!holdsRing(old.deck())) model_.clearBendTime(old.deck());
        break;
    case CaptureKind::jog:
        if (wasEngaged && !holdsEngagedJog(old.deck())) model_.scratchEnd(old.deck());
        break;
    default:
        break;
    }
}

void TouchRouter::tick(double now) {
    if (teachRunning()) {
        TouchTeach& teach = *model_.teach();
        // During teach the router reports only whether any contact is down and how far the oldest
        // contact has drifted from its landing, in units, since the rest began.
        teach.touching(!touches_.empty(), now);
        const auto first =
            std::min_element(touches_.begin(), touches_.end(), [](const Touch& a, const Touch& b) {
                return a.startTime < b.startTime;
            });
        if (first == touches_.end()) return;
        if (const auto since = teach.restSince()) {
            teach.rest(distance(first->pos, first->start) / unit(), now - *since);
        }
        return;
    }
    // A finger resting still on a platter takes it after a moment, stopping the record.
    for (Touch& touch : touches_) {
        if (touch.capture.kind == CaptureKind::jog && !touch.engaged &&
            now - touch.startTime > kJogHoldTime) {
            touch.engaged = true;
            model_.scratchBegin(touch.capture.deck());
            if (touch.kind == Kind::finger) model_.feel(Feedback::grab);
        }
    }
}

void TouchRouter::endAll() {
    // The ids are copied first because ended erases from touches_. At the largest time no contact
    // counts as a tap, and the lift-correction cutoff finds no later sample.
    std::vector<TouchId> ids;
    for (const auto& t : touches_) ids.push_back(t.id);
    for (const auto id : ids) ended(id, std::numeric_limits<double>::max());
    lastTap_.reset();
}

void TouchRouter::reconcile(const std::unordered_set<TouchId>& live, double time) {
    // The ids are collected before any are ended, so that ended's erase does not disturb the loop
    // over touches_.
    std::vector<TouchId> gone;
    for (const Touch& touch : touches_) {
        if (touch.kind == Kind::finger && !live.count(touch.id)) gone.push_back(touch.id);
    }
    for (const TouchId id : gone)
        ended(id, time);
}

bool TouchRouter::isActive(ControlID control) const {
    return std::any_of(touches_.begin(), touches_.end(), [&](const Touch& t) {
        return t.capture.kind != CaptureKind::none && t.capture.control == control;
    });
}

// Both fingers of a grip carry the same capture, so each knob is listed once, and only while its
// mate is still present.
std::vector<TouchRouter::Grip> TouchRouter::grips() const {
    std::vector<Grip> result;
    for (const Touch& touch : touches_) {
        if (touch.capture.kind != CaptureKind::grip) continue;
        const ControlID knob = touch.capture.control;
        const bool listed = std::any_of(result.begin(), result.end(),
                                        [&](const Grip& g) { return g.knob == knob; });
        if (listed) continue;
        if (const Touch* mate = gripMate(touch.id)) result.push_back({knob, touch.pos, mate->pos});
    }
    return result;
}

bool TouchRouter::holdsEngagedJog(int deck) const {
    return std::any_of(touches_.begin(), touches_.end(), [&](const Touch& t) {
        // A platter contact counts here only once it has engaged; one still resting under its
        // threshold does not keep a scratch alive.
        return t.capture == Capture::jog(deck) && t.engaged;
    });
}

bool TouchRouter::holdsRing(int deck) const {
    return std::any_of(touches_.begin(), touches_.end(),
                       [&](const Touch& t) { return t.capture == Capture::ring(deck); });
}

} // namespace padloom
