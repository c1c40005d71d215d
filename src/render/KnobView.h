#pragma once

#include "render/Control.h"

namespace padloom {

/// A knob of deck i's channel strip (0 high, 1 mid, 2 low, 3 filter): its value arc from the
/// top, a pointer, and a ring while a finger turns it.
class KnobView final : public Control {
  public:
    KnobView(int deck, int knob) : deck_(deck), knob_(knob) {}
    /// A knob's body and its ticks round it, of radius `R` about `c` (also the calibration's
    /// picture of a knob).
    static void drawBody(QPainter& p, Point c, double R);
    /// A knob's moving part for `value` (0…1): the arc from `origin`'s angle to the value's,
    /// the pointer, and the ring while `active`.
    static void drawValue(QPainter& p, Point c, double R, double value, double origin,
                          const QColor& accent, bool active);
    /// How far from its centre a knob of radius `R` draws its moving part.
    static double liveReach(double R);

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    ControlID id() const;

    int deck_, knob_;
};

} // namespace padloom
