#pragma once

#include "core/ControlID.h"
#include "core/Geometry.h"
#include "core/RouterHost.h"
#include "core/TouchId.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace padloom {

/// Turns contacts on the surface (trackpad fingers and the pointer) into control actions:
/// decides what each contact holds when it lands, follows it while it moves and releases it
/// when it lifts. Positions are surface points, times monotonic seconds. main thread only
class TouchRouter {
  public:
    /// A trackpad contact or the mouse pointer.
    enum class Kind { finger, pointer };

    /// What a contact holds.
    struct Capture {
        enum class Kind { none, jog, ring, slide, knob, grip, button };

        Kind kind = Kind::none;
        ControlID control; ///< jog(d) for jog and ring; the held control otherwise

        /// Holds nothing.
        static Capture none() { return {}; }
        /// Holds deck d's platter (scratch).
        static Capture jog(int d) { return {Kind::jog, ControlID::jog(d)}; }
        /// Rides deck d's platter ring (pitch bend).
        static Capture ring(int d) { return {Kind::ring, ControlID::jog(d)}; }
        /// Moves a slider (tempo, fader, crossfader).
        static Capture slide(ControlID c) { return {Kind::slide, c}; }
        /// One finger on a knob (dial).
        static Capture knob(ControlID c) { return {Kind::knob, c}; }
        /// One of two fingers gripping a knob.
        static Capture grip(ControlID c) { return {Kind::grip, c}; }
        /// Holds a button down.
        static Capture button(ControlID c) { return {Kind::button, c}; }

        /// The deck of a platter capture.
        int deck() const { return control.deck; }
        /// The control this names to others (Teach, isActive); nothing for none.
        std::optional<ControlID> held() const;

        bool operator==(const Capture& o) const {
            return kind == o.kind && (kind == Kind::none || control == o.control);
        }
    };

    /// A recent value of the captured control, for the lift correction.
    struct Sample {
        double time = 0;  ///< seconds
        Point pos;        ///< contact position at the time
        double value = 0; ///< the control's raw value after the move
    };

    /// One live contact.
    struct Touch {
        TouchId id;                ///< key of the contact
        Kind kind = Kind::finger;  ///< finger or pointer
        Point pos;                 ///< current position
        Point start;               ///< landing position
        double startTime = 0;      ///< landing time
        double lastTime = 0;       ///< time of the last accepted move
        double travel = 0;         ///< path length since landing, points
        Capture capture;           ///< what the contact holds
        bool engaged = false;      ///< the capture acts (past its landing threshold)
        double startValue = 0;     ///< raw value of the captured control at landing
        std::vector<Sample> trail; ///< recent values, newest last, at most kTrailLength
        Vec heading;               ///< smoothed direction of motion (knob dialing)
    };

    /// A gripped knob and the positions of its two fingers.
    struct Grip {
        ControlID knob;
        Point a;
        Point b;
    };

    /// The last tap on a slider or knob, for double taps.
    struct Tap {
        ControlID control;
        double time = 0;
    };

    /// Most samples a contact's trail keeps.
    static constexpr std::size_t kTrailLength = 40;
    /// Vertical drag, in units, that takes a knob through its whole range.
    static constexpr double kKnobDragTravel = 0.4;

    /// A router that acts on `model`, which must outlive it.
    explicit TouchRouter(RouterHost& model);

    /// A contact landed at `at`.
    void began(TouchId id, Point at, double time, Kind kind);
    /// A contact moved to `to`; an unchanged position is ignored entirely.
    void moved(TouchId id, Point to, double time);
    /// A contact lifted or was cancelled.
    void ended(TouchId id, double time);
    /// Ends every finger contact not in `live`; the pointer is never ended this way.
    void reconcile(const std::unordered_set<TouchId>& live, double time);
    /// Ends every contact as if lifted at the largest finite time and forgets the last tap
    /// (controller mode switching).
    void endAll();
    /// Once per display frame, on the same clock as the events.
    void tick(double now);

    /// Changes a slider or knob in proportion to a motion (also used for scroll gestures).
    void slide(ControlID control, double dx, double dy);

    /// Whether any contact holds `control` (a ring counts as holding its platter).
    bool isActive(ControlID control) const;
    /// One entry per gripped knob whose two fingers are both down.
    std::vector<Grip> grips() const;
    /// The live contacts, in landing order.
    const std::vector<Touch>& touches() const { return touches_; }
    /// The last tap on a slider or knob, if it may still become a double tap.
    const std::optional<Tap>& lastTap() const { return lastTap_; }

  private:
    struct GripMatch {
        TouchId mate;
        ControlID knob;
        bool undo = false;
    };

    Touch* find(TouchId id);
    const Touch* find(TouchId id) const;
    void store(Touch touch);
    bool teachRunning() const;
    double unit() const;

    // Landing and lifting.
    std::optional<GripMatch> findGrip(Point p, double time) const;
    void formGrip(Touch& landing, const GripMatch& match);
    Capture captureAt(Point p, Touch& touch);
    void release(TouchId id, bool undo);
    void repairValue(const Touch& touch, std::optional<TouchId> mate, bool tap, double time);
    void correctGripLift(const Touch& touch, std::optional<TouchId> mate, double time);
    /// Whether a finger now at `pos` came from `before` slowly enough that the lift moved
    /// its control, so `before`'s value is the one the user meant.
    bool liftedSlowly(Point pos, const Sample& before, double time) const;
    void endCapture(const Touch& touch, std::optional<TouchId> mate, bool tap, double time);
    void record(Touch& touch, ControlID control, double time);
    const Touch* gripMate(TouchId id) const;

    // Motion by capture; each works on a copy of the contact that is stored afterwards.
    void moveJog(Touch& touch, Point from, Vec delta, double dt);
    void moveRing(Touch& touch, Point from, Vec delta, double dt);
    void moveSlide(Touch& touch, Vec delta, double time);
    void moveKnob(Touch& touch, Vec delta, double time);
    void moveGrip(Touch& touch, Point from, double time);
    void measureForTeach(Touch& touch, Point from, Vec delta, TouchTeach& teach);
    const Touch* leadJogTouch(int deck) const;
    bool holdsEngagedJog(int deck) const;
    bool holdsRing(int deck) const;

    // Lift correction: a finger that lifts slowly moves its control a little on the way up;
    // the value it had this long before the lift is restored when it was moving this slowly.
    static constexpr double kLiftLookBack = 0.07;    // seconds
    static constexpr double kLiftMaxSpeed = 0.25;    // units per second
    static constexpr double kMinLiftInterval = 0.001; // seconds: a shorter span reads as this

    RouterHost& model_;
    std::vector<Touch> touches_; // landing order; a handful of contacts at most
    std::optional<Tap> lastTap_;
};

} // namespace padloom
