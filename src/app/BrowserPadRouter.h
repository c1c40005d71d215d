#pragma once
// The touchpad's browser gesture in pad mode. The trackpad maps onto the controller surface,
// which the browser panel does not cover, so the browser has a gesture of its own rather than
// a place: while the browser is open, three fingers on the pad move its selection a row per
// step of vertical travel, and a sideways swipe of all three loads the selected track onto the
// deck on that side (left: deck 1, right: deck 2). Fewer fingers play the surface as always.
// The third finger's landing takes the first two from the surface. main thread only

#include "input/PadRouter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace padloom {

class BrowserPadRouter : public PadRouter {
  public:
    struct Browser {
        std::function<bool()> isOpen;
        std::function<void(int rows)> step;
        std::function<void(int deck)> load;
    };

    /// Passes every contact on to `surface` but the gesture's; `surface` must outlive this.
    BrowserPadRouter(PadRouter& surface, Browser browser);

    void began(std::int64_t id, PadSurface::Point at, double time) override;
    void moved(std::int64_t id, PadSurface::Point to, double time) override;
    void ended(std::int64_t id, double time) override;
    void reconcile(const std::vector<std::int64_t>& live, double time) override;
    void endAll() override;
    std::optional<std::string> captureText(std::int64_t id) const override;
    std::vector<std::string> gripTexts() const override;

    /// Whether the fingers on the pad are the browser's.
    bool gesturing() const { return gesture_.has_value(); }

    static constexpr int kFingers = 3;
    /// Vertical travel of the fingers' centre that moves the selection a row, surface points.
    static constexpr double kRowTravel = 16;
    /// Sideways travel that loads, surface points; it must also be twice the vertical.
    static constexpr double kLoadTravel = 90;

  private:
    struct Gesture {
        PadSurface::Point start;  // the fingers' centre when the gesture began
        double rowsMoved = 0;     // rows stepped so far
        bool loaded = false;      // one load per gesture
    };
    PadSurface::Point centre() const;
    void follow();

    PadRouter& surface_;
    Browser browser_;
    std::map<std::int64_t, PadSurface::Point> fingers_;
    std::optional<Gesture> gesture_;
};

} // namespace padloom
