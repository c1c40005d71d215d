#include "core/Layout.h"

#include <algorithm>

namespace padloom {
namespace {

// Window chrome, in points.
constexpr double kTopBarHeight = 46;
constexpr double kFooterHeight = 28;
constexpr double kPillWidth = 300; // pad pill and phase meter
constexpr double kEdgeMargin = 12; // lanes and panels keep this from the window's sides
constexpr double kLaneTop = kTopBarHeight + 10;
constexpr double kLaneMinHeight = 66;
constexpr double kLaneMaxHeight = 98;
constexpr double kLaneHeightShare = 0.1; // of the window height
constexpr double kSurfaceGap = 10;       // above the footer
constexpr double kSidePanelsWidth = 472; // both panels together
constexpr double kMinAvailHeight = 100;
constexpr double kMinSurfaceWidth = 200;
constexpr double kCompactHeaderHeight = 30;

// Logo and master meter move aside when the title-bar buttons sit at the right.
constexpr double kLogoXButtonsLeft = 98;
constexpr double kLogoXButtonsRight = 30;
constexpr double kMeterInsetButtonsLeft = 18;
constexpr double kMeterInsetButtonsRight = 92;
// Right of the mode pill: its key chip and, in controller mode, the MIDI-out light with its
// label. The pad pill moves right of them rather than over them in a narrow window.
constexpr double kModePillFurniture = 116;
// The record button, and its distance from the meter's right end (clear of the volume).
constexpr double kRecordButtonWidth = 176;
constexpr double kRecordButtonMinWidth = 110; // room for the elapsed time alone
constexpr double kRecordButtonGap = 12;       // from the pad pill
constexpr double kRecordButtonClearance = 232;

// Panel furniture, in points.
constexpr double kPanelInset = 16;
constexpr double kLoadButtonWidth = 58;
constexpr double kLoadButtonHeight = 24;
constexpr double kOverviewTop = 100;
constexpr double kOverviewHeight = 44;

// Surface proportions: fractions of the surface width or of the unit (surface height).
constexpr double kDeckZoneShare = 0.32; // of the surface width, per deck
constexpr double kKnobRowHeight = 0.155;
// The headphone button stands beside the fader's top, on the strip's outer side, clear of
// the fader's thumb and tick marks (which reach 0.04u from its slot) and of the strip's edge.
constexpr double kPhonesFaderClearance = 0.045;
constexpr double kPhonesEdgeClearance = 0.015;
constexpr double kPhonesTop = 0.668;    // below the filter knob's ticks
constexpr double kPhonesHeight = 0.06;
constexpr double kPhonesMaxWidth = 0.085;
constexpr double kPhonesCellHeight = 0.11; // from the fader cell's top
constexpr double kPhonesCellClearance = 0.04; // the cell stops where the fader's ticks start

} // namespace

Layout::Layout(Size size, double aspect, bool buttonsOnRight, bool systemTitleBar)
    : size(size), aspect(aspect), buttonsOnRight(buttonsOnRight), systemTitleBar(systemTitleBar) {
    const double W = size.width;
    const double H = size.height;

    compact = false;
    header = Rect{};
    // Title-bar buttons drawn by the system take no room in the content: the logo stands
    // where it would with the buttons on the right, the meter goes to the right margin.
    logoX = buttonsOnRight || systemTitleBar ? kLogoXButtonsRight : kLogoXButtonsLeft;
    meterMaxX =
        W - (buttonsOnRight && !systemTitleBar ? kMeterInsetButtonsRight : kMeterInsetButtonsLeft);

    topBar = {0, 0, W, kTopBarHeight};
    modePill = {logoX + 150, 11, 196, 24};
    padPill = {std::max(W / 2 - kPillWidth / 2, modePill.maxX() + kModePillFurniture), 9,
               kPillWidth, 28};
    footer = {0, H - kFooterHeight, W, kFooterHeight};
    {
        // In the top bar while it has room for the button's shortest form, else at the
        // footer's right end.
        const double right = meterMaxX - kRecordButtonClearance;
        const double room = right - (padPill.maxX() + kRecordButtonGap);
        recordButton = room >= kRecordButtonMinWidth
                           ? Rect{right - std::min(room, kRecordButtonWidth), 11,
                                  std::min(room, kRecordButtonWidth), 24}
                           : Rect{W - 16 - kRecordButtonWidth, footer.midY() - 11, kRecordButtonWidth, 22};
    }

    const double laneHeight =
        std::max(std::min(kLaneHeightShare * H, kLaneMaxHeight), kLaneMinHeight);
    lanes[0] = {kEdgeMargin, kLaneTop, W - 2 * kEdgeMargin, laneHeight};
    lanes[1] = {kEdgeMargin, lanes[0].maxY() + 2, W - 2 * kEdgeMargin, laneHeight};

    phaseMeter = {W / 2 - kPillWidth / 2, lanes[1].maxY() + 7, kPillWidth, 6};

    const double top = lanes[1].maxY() + 22;
    const double avail = std::max((H - kFooterHeight) - kSurfaceGap - top, kMinAvailHeight);
    const double widthLimit = W - 48 - kSidePanelsWidth;

    // The test is against the limit itself, not the floored width: a window too narrow for
    // its panels still gets a surface of the minimum width.
    double width = aspect * avail;
    double height = avail;
    if (aspect * avail > widthLimit) {
        width = std::max(widthLimit, kMinSurfaceWidth);
        height = width / aspect;
    }
    surface = {(W - width) / 2, top + (avail - height) / 2, width, height};
    unit = height;

    buildSurface();

    // The panels fill what the surface leaves on either side; a window narrower than the
    // minimum surface plus margins gives them a negative width, used as computed.
    decks[0].panel = {kEdgeMargin, top, surface.minX() - 2 * kEdgeMargin, avail};
    const double rightPanelX = surface.maxX() + kEdgeMargin;
    decks[1].panel = {rightPanelX, top, W - kEdgeMargin - rightPanelX, avail};
    for (auto& deck : decks) {
        const Rect& p = deck.panel;
        deck.loadButton = {p.maxX() - kPanelInset - kLoadButtonWidth, p.minY() + 15,
                           kLoadButtonWidth, kLoadButtonHeight};
        deck.overview = {p.minX() + kPanelInset, p.minY() + kOverviewTop,
                         p.width() - 2 * kPanelInset, kOverviewHeight};
    }
}

Layout::Layout(CompactTag, Size compactSize, double aspect) : size(compactSize), aspect(aspect) {
    const double W = compactSize.width;
    const double H = compactSize.height;

    compact = true;
    buttonsOnRight = false;
    logoX = kLogoXButtonsLeft;
    meterMaxX = 0;
    header = {0, 0, W, kCompactHeaderHeight};
    // While a recording runs, its button stands in the header in place of the hint.
    recordButton = {W - 16 - kRecordButtonWidth, header.midY() - 10, kRecordButtonWidth, 22};

    // No floor here: the overlay panel is sized by the user and the surface simply shrinks.
    const double avail = H - kCompactHeaderHeight - kSurfaceGap;
    const double fitHeight = (W - 20) / aspect;
    double width = W - 20;
    double height = fitHeight;
    if (avail < fitHeight) {
        height = avail;
        width = aspect * avail;
    }
    surface = {(W - width) / 2, kCompactHeaderHeight + (avail - height) / 2, width, height};
    unit = height;

    buildSurface();
}

void Layout::buildSurface() {
    const Rect& S = surface;
    const double u = unit;
    const double z = kDeckZoneShare * S.width();

    mixer = {S.minX() + z, S.minY(), S.width() - 2 * z, S.height()};
    crossCell = {mixer.minX() + 0.01 * u, S.minY() + 0.875 * u, mixer.width() - 0.02 * u,
                 0.125 * u};
    const double halfSlot = std::min(0.34 * mixer.width(), 0.2 * u);
    crossSlot = {mixer.midX() - halfSlot, S.minY() + 0.94 * u, 2 * halfSlot, 0};

    for (int d = 0; d < 2; ++d) {
        // Rebuilt from a default value so that nothing of a previous build (the panel and
        // its furniture in particular) survives.
        DeckLayout deck;
        const double x0 = d == 0 ? S.minX() : S.maxX() - z;

        const double r = std::min(0.44 * u, z - 0.07 * u) / 2;
        deck.jogRadius = r;
        deck.jogCenter = {x0 + z / 2, S.minY() + 0.035 * u + r};

        // The band below the platter holds the tempo slider, SYNC and the two buttons.
        const double t = deck.jogCenter.y + r + 0.035 * u;
        const double b = S.maxY() - 0.03 * u;
        const double T = b - t;

        const double tempoWidth = 0.075 * u;
        const double tempoX = d == 0 ? x0 + 0.02 * u : x0 + z - 0.02 * u - tempoWidth;
        deck.tempoCell = {tempoX, t, tempoWidth, T};
        const double slotLength = std::min(T - 0.1 * u, 0.3 * u);
        deck.tempoSlot = {deck.tempoCell.midX(), b - 0.03 * u - slotLength, 0, slotLength};

        // Button column between the tempo cell and the mixer, 0.03u clear of both.
        const double bx = d == 0 ? deck.tempoCell.maxX() + 0.03 * u : x0 + 0.03 * u;
        const double bxEnd = d == 0 ? x0 + z - 0.03 * u : deck.tempoCell.minX() - 0.03 * u;
        const double bw = bxEnd - bx;

        const double s = std::min(0.28 * T, 0.12 * u);
        const double e = t + s;
        deck.syncCell = {bx, t - 0.01 * u, bw, s + 0.01 * u};
        const double sw = std::min(0.2 * u, bw / 2);
        const double sh = std::min(s - 0.03 * u, 0.07 * u);
        deck.syncRect = {bx + (bw - sw) / 2, t + 0.01 * u, sw, sh};

        // CUE left, PLAY right on both decks.
        const double buttonY = (e + b) / 2;
        deck.buttons[0] = {bx + bw / 4, buttonY};
        deck.buttons[1] = {bx + 3 * bw / 4, buttonY};
        for (int i = 0; i < 2; ++i) {
            deck.buttonCells[i] = {bx + i * bw / 2, e, bw / 2, S.maxY() - e};
        }
        deck.buttonRadius = std::min({(b - e) / 2 - 0.004 * u, bw / 4 - 0.008 * u, 0.08 * u});

        // The deck's half of the mixer column.
        const double c0 = mixer.minX() + d * mixer.width() / 2;
        const double cw = mixer.width() / 2;
        const double cx = mixer.minX() + mixer.width() * (d == 0 ? 0.25 : 0.75);

        const double rowHeight = kKnobRowHeight * u;
        const double k0 = S.minY() + 0.02 * u;
        for (int i = 0; i < 4; ++i) {
            deck.knobCenters[i] = {cx, k0 + (i + 0.5) * rowHeight};
            deck.knobCells[i] = {c0, k0 + i * rowHeight, cw, rowHeight};
        }
        deck.knobRadius = std::min({0.3 * cw, 0.37 * rowHeight, 0.058 * u});

        deck.faderCell = {c0, S.minY() + 0.655 * u, cw, 0.215 * u};
        deck.faderSlot = {cx, S.minY() + 0.685 * u, 0, 0.155 * u};

        // The headphone button: the room between the strip's outer edge and the fader's ticks,
        // centred in it; its cell is the fader cell's outer top corner, which the fader (taken
        // by its slot) does not need.
        {
            const double outer = d == 0 ? c0 : c0 + cw;
            const double side = d == 0 ? 1.0 : -1.0; // from the outer edge towards the fader
            const double from = outer + side * kPhonesEdgeClearance * u;
            const double to = cx - side * kPhonesFaderClearance * u;
            const double room = std::max(side * (to - from), 0.0);
            const double w = std::min(kPhonesMaxWidth * u, room);
            const double mid = (from + to) / 2;
            deck.phonesRect = {mid - w / 2, S.minY() + kPhonesTop * u, w, kPhonesHeight * u};
            const double cellEnd = cx - side * kPhonesCellClearance * u;
            deck.phonesCell = {std::min(outer, cellEnd), S.minY() + 0.655 * u,
                               std::abs(cellEnd - outer), kPhonesCellHeight * u};
        }

        // Two thin bars either side of the mixer's centre line.
        const double meterX = d == 0 ? mixer.midX() - 0.017 * u : mixer.midX() + 0.006 * u;
        deck.meter = {meterX, deck.faderSlot.minY(), 0.011 * u, deck.faderSlot.height()};

        decks[d] = deck;
    }
}

Layout::PanelRows::PanelRows(const DeckLayout& deck) {
    const Rect& p = deck.panel;
    left = p.minX() + 18;
    right = p.maxX() - 18;
    timeRow = deck.overview.maxY() + 34;
    tempoRow = timeRow + 40;
    syncRow = tempoRow + 50;
    beatRow = syncRow + 64;
    loopRow = beatRow + 40;
    bottom = p.maxY();
    // Left of the tempo range, clear of the BPM figures.
    keylock = {right - 104, tempoRow + 16, 68, 18}; // centred on the range line
}

} // namespace padloom
