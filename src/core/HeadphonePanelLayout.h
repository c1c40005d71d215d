#pragma once

#include "core/Layout.h"

#include <array>
#include <optional>

namespace padloom {

/// The small panel that opens from deck d's headphone button (a shift-click) over the mixer's
/// knobs, the channel strips having no room of their own for two more: the headphone mix's
/// blend (cue … master) and its level, side by side. The window's drawing and its mouse
/// handling both place things on it, so they always agree.
struct HeadphonePanelLayout {
    /// Which knob of the panel.
    enum Knob { blend = 0, level = 1 };

    Rect frame;                  ///< the panel, over both strips' four rows of knobs
    Point title;                 ///< centre of the title line
    std::array<Point, 2> knobs{}; ///< knob centres, blend then level
    double knobRadius = 0;
    std::array<Point, 2> captions{}; ///< centre of each knob's caption; its value below it
    double captionGap = 0;       ///< from a caption's centre to its value's
    Point hint;                  ///< centre of the closing hint's first line, near the bottom
    double hintGap = 0;          ///< from its first line's centre to its second's

    HeadphonePanelLayout(const Layout& layout, int deck);

    /// The knob whose turning circle (its ticks' reach) holds `p`.
    std::optional<Knob> knobAt(Point p) const;
    /// How far round a knob's ticks reach, in radii.
    static constexpr double kReach = 1.48;
};

} // namespace padloom
