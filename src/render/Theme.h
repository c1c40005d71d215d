#pragma once

#include <QColor>
#include <QFont>

#include <array>

namespace padloom::Theme {

/// Window background, overlay body, backing of finger labels.
inline const QColor bg = QColor(14, 15, 17);
/// Top bar, footer, side panels, key sheet and teach cards.
inline const QColor panel = QColor(21, 22, 26);
/// The controller surface plate.
inline const QColor glass = QColor(28, 29, 33);
/// Raised parts: knob, platter, button and SYNC bodies, the active mode segment.
inline const QColor part = QColor(38, 40, 45);
/// Recessed wells: lanes, phase meter, slots, meter segments, overview, mode pill.
inline const QColor well = QColor(9, 9, 11);
/// Outlines: rims, idle rings, key chips, lamp rings, the surface edge.
inline const QColor hairline = QColor(43, 45, 51);
/// Faint separators.
inline const QColor hairlineSoft = QColor(32, 34, 38);
/// Primary text, playhead, pointers.
inline const QColor ink = QColor(237, 237, 239);
/// Secondary text, key letters, major ticks.
inline const QColor ink2 = QColor(163, 166, 173);
/// Captions, tertiary text, minor ticks, unlit glyphs.
inline const QColor ink3 = QColor(107, 110, 118);
/// Playing and pad-mode state, loops, lower meter segments.
inline const QColor play = QColor(65, 217, 138);
/// Cue state and marks, upper meter segments, off-beat phase.
inline const QColor cue = QColor(255, 193, 77);
/// Meter peaks, error texts, the playhead's end marks.
inline const QColor hot = QColor(255, 77, 87);
/// Low band of waveforms.
inline const QColor waveLow = QColor(47, 107, 255);
/// Mid band of waveforms.
inline const QColor waveMid = QColor(242, 154, 58);
/// High band of waveforms.
inline const QColor waveHigh = QColor(233, 236, 242);
/// Fill of the slider and crossfader thumbs.
inline const QColor thumb = QColor(58, 60, 66);
/// The platter face.
inline const QColor platterFace = QColor(31, 32, 36);
/// Accent of each deck: deck 1 blue, deck 2 orange.
inline const std::array<QColor, 2> deck{QColor(77, 166, 255), QColor(255, 139, 61)};

/// `c` with its opacity multiplied by `k`.
QColor alpha(const QColor& c, double k);

/// Font weights used on the surface.
enum class Weight { regular, medium, semibold, bold };

/// How one text is set: size in points, weight, and the optional modifiers.
struct TextStyle {
    double size = 12;          ///< point size (one point is one canvas unit)
    Weight weight = Weight::regular;
    bool monoDigits = false;   ///< digits in equal-width cells (readouts)
    bool condensed = false;    ///< the condensed face (captions)
    double tracking = 0;       ///< extra space after each character, in points
    bool upper = false;        ///< drawn in upper case

    bool operator==(const TextStyle&) const = default;
};

/// Plain text in the system face.
TextStyle text(double size, Weight weight = Weight::regular);
/// A readout: equal-width digits.
TextStyle readout(double size, Weight weight = Weight::regular);
/// A caption: upper case, semibold (or `weight`), condensed, tracking 0.06 × size.
TextStyle caption(double size, Weight weight = Weight::semibold);

/// The font for a style (Inter when installed, else the system sans; DejaVu Sans Condensed
/// for condensed captions). Cached; main thread only.
QFont font(const TextStyle& style);

} // namespace padloom::Theme
