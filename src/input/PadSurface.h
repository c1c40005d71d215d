#pragma once

#include "core/Layout.h"

#include <array>
#include <string>
#include <vector>

namespace padloom {

/// The part of the surface geometry that pad mode needs: where the trackpad maps to, the
/// unit positions are logged in, and the controls the log header describes. The window fills
/// it from the current layout; positions are view points, origin top-left, y down.
struct PadSurface {
    /// A position in view points.
    struct Point {
        double x = 0;
        double y = 0;
    };
    /// One deck's controls, as the log header lists them.
    struct Deck {
        Point jogCenter;
        double jogRadius = 0;
        std::array<Point, 4> knobCenters{}; ///< EQ high, mid, low, filter
        double knobRadius = 0;
        Point faderTop;    ///< top end of the fader slot
        Point faderBottom; ///< bottom end of the fader slot
    };

    double minX = 0; ///< the surface rectangle the whole trackpad maps onto
    double minY = 0;
    double width = 0;
    double height = 0;
    double unit = 0;   ///< the layout's unit (the surface height)
    double aspect = 0; ///< the layout's aspect
    std::array<Deck, 2> decks{};

    /// The surface and controls of a layout, in its view points.
    static PadSurface of(const Layout& layout);
    /// Where a finger at normalised pad position (nx, ny), y up, lands on the surface: the
    /// pad's far edge is the top of the surface.
    Point map(double nx, double ny) const;
    /// The centre of the surface rectangle.
    Point center() const { return {minX + width / 2, minY + height / 2}; }
    /// A view point in surface units: ((x − minX) ÷ unit, (y − minY) ÷ unit).
    Point inUnits(Point p) const;
    /// The header lines of a touch-log recording (aspect and surface size, then each deck).
    std::vector<std::string> logHeader() const;
};

} // namespace padloom
