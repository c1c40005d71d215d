#pragma once

#include "core/ControlID.h"
#include "core/Geometry.h"

#include <array>
#include <optional>

namespace padloom {

/// All window and surface geometry: the top bar, waveform lanes, phase meter, the controller
/// surface with every control on it, the side panels and the footer. A plain value, rebuilt
/// from scratch whenever its inputs change; every control dimension is a fraction of `unit`.
struct Layout {
    /// Geometry of one deck's half of the surface and its side panel.
    struct DeckLayout {
        Point jogCenter;                    ///< platter centre
        double jogRadius = 0;               ///< platter radius
        std::array<Point, 2> buttons{};     ///< circular button centres: 0 CUE, 1 PLAY
        std::array<Rect, 2> buttonCells{};  ///< touch cells of those buttons, same order
        double buttonRadius = 0;            ///< radius of the circular buttons
        Rect syncRect;                      ///< the drawn SYNC button
        Rect syncCell;                      ///< touch cell of SYNC
        Rect tempoCell;                     ///< touch cell of the tempo slider
        Rect tempoSlot;                     ///< tempo slot, a vertical line (width 0)
        std::array<Point, 4> knobCenters{}; ///< knob centres: EQ high, mid, low, filter
        std::array<Rect, 4> knobCells{};    ///< touch cells of the knobs, same order
        double knobRadius = 0;              ///< knob radius
        Rect faderCell;                     ///< touch cell of the channel fader
        Rect faderSlot;                     ///< fader slot, a vertical line (width 0)
        Rect meter;                         ///< level meter beside the fader
        Rect phonesRect;                    ///< the drawn headphone cue button, outside the
                                            ///< fader's top
        Rect phonesCell;                    ///< its touch cell, taken from the fader cell's
                                            ///< outer top corner
        Rect panel;                         ///< side panel outside the surface
        Rect loadButton;                    ///< load button in the panel's top-right corner
        Rect overview;                      ///< track overview strip in the panel

        bool operator==(const DeckLayout&) const = default;
    };

    /// The text rows of a deck's side panel; the renderer and the panel's click handling
    /// both place things on these, so they always agree.
    struct PanelRows {
        double left = 0;     ///< left text margin
        double right = 0;    ///< right text margin
        double timeRow = 0;  ///< elapsed and remaining time
        double tempoRow = 0; ///< tempo read-out
        double syncRow = 0;  ///< sync state
        double beatRow = 0;  ///< beat within the bar
        double loopRow = 0;  ///< loop controls
        double bottom = 0;   ///< bottom of the panel
        Rect keylock;        ///< key lock button under the tempo, showing the key shift

        /// The rows of `deck`'s panel, below its overview strip.
        explicit PanelRows(const DeckLayout& deck);
    };

    /// Selects the compact constructor.
    struct CompactTag {};
    /// Tag value for `Layout(Layout::kCompact, size, aspect)`.
    static constexpr CompactTag kCompact{};

    Size size;                         ///< window content size the layout was built for
    double aspect = 1.6;               ///< trackpad width/height; the surface has this ratio
    Rect topBar;                       ///< title strip across the top
    Rect padPill;                      ///< pill centred in the top bar, or right of the mode
                                       ///< pill's furniture when the bar is too narrow
    Rect modePill;                     ///< pill to the right of the logo
    Rect recordButton;                 ///< record button: top bar left of the volume, or the
                                       ///< footer's right end when the bar has no room
    std::array<Rect, 2> lanes{};       ///< waveform lane per deck
    Rect phaseMeter;                   ///< beat-phase meter below the lanes
    Rect surface;                      ///< the controller surface; the trackpad maps onto it
    Rect mixer;                        ///< middle column of the surface
    Rect footer;                       ///< status strip along the bottom
    double unit = 1.0;                 ///< the surface height
    std::array<DeckLayout, 2> decks{}; ///< per-deck geometry, left deck first
    Rect crossCell;                    ///< touch cell of the crossfader
    Rect crossSlot;                    ///< crossfader slot, a horizontal line (height 0)
    bool buttonsOnRight = false;       ///< the window's title-bar buttons sit at the right
    bool systemTitleBar = false;       ///< the system draws the title bar outside the content
    double logoX = 98;                 ///< x of the logo in the top bar
    double meterMaxX = 0;              ///< right end of the master meter in the top bar
    bool compact = false;              ///< built by the compact constructor
    Rect header;                       ///< header strip of the compact layout

    /// The layout before the first window size is known.
    Layout() = default;
    /// The full window layout for a content size, trackpad aspect and title-button side.
    /// With `systemTitleBar` the title bar and its buttons lie outside the content (as on
    /// Linux desktops), so the top bar keeps no room for them on either side.
    Layout(Size size, double aspect, bool buttonsOnRight, bool systemTitleBar = false);
    /// The overlay panel's layout: a thin header and the surface.
    Layout(CompactTag, Size compactSize, double aspect);

    /// The control whose touch cell holds `p` (cells tile the surface); what a landing
    /// finger takes hold of.
    std::optional<ControlID> control(Point p) const;
    /// The control whose drawn shape, slightly enlarged, holds `p`.
    std::optional<ControlID> core(Point p) const;
    /// The centre of a knob; nothing for any other control.
    std::optional<Point> knobCenter(ControlID id) const;

    bool operator==(const Layout&) const = default;

  private:
    /// Fills `mixer`, `crossCell`, `crossSlot` and both decks from `surface` and `unit`.
    void buildSurface();
};

} // namespace padloom
