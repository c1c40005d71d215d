#include "core/HeadphonePanelLayout.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

// Fractions of the unit unless named otherwise.
constexpr double kInset = 0.008;       // the frame inside the strip's sides
constexpr double kTitleRow = 0.06;     // below the frame's top
constexpr double kKnobRow = 0.22;      // the knobs' centres below the frame's top
constexpr double kCaptionDrop = 0.035; // a caption's centre below the knob's ticks
constexpr double kCaptionGap = 0.04;   // the value's centre below its caption's
constexpr double kHintRow = 0.07;      // the hint's first line above the frame's bottom
constexpr double kHintGap = 0.032;     // its second line below its first

} // namespace

HeadphonePanelLayout::HeadphonePanelLayout(const Layout& layout, int deck) {
    const Layout::DeckLayout& D = layout.decks[static_cast<std::size_t>(deck)];
    const double u = layout.unit;
    // The whole knob block of the mixer: both strips' knobs and the captions between them
    // are hidden while it is open, rather than half of them showing at its edge.
    const Rect& top = D.knobCells[0];
    const Rect& bottom = D.knobCells[3];
    frame = {layout.mixer.minX() + kInset * u, top.minY(), layout.mixer.width() - 2 * kInset * u,
             bottom.maxY() - top.minY()};
    title = {frame.midX(), frame.minY() + kTitleRow * u};
    // Two knobs side by side, each in half the frame with its ticks clear of the other's.
    knobRadius = std::min(D.knobRadius, frame.width() / 4 / kReach);
    const double y = frame.minY() + kKnobRow * u;
    knobs = {Point{frame.minX() + frame.width() / 4, y}, Point{frame.minX() + 3 * frame.width() / 4, y}};
    for (std::size_t i = 0; i < 2; ++i)
        captions[i] = {knobs[i].x, y + kReach * knobRadius + kCaptionDrop * u};
    captionGap = kCaptionGap * u;
    hint = {frame.midX(), frame.maxY() - kHintRow * u};
    hintGap = kHintGap * u;
}

std::optional<HeadphonePanelLayout::Knob> HeadphonePanelLayout::knobAt(Point p) const {
    for (std::size_t i = 0; i < 2; ++i) {
        const Vec v = p - knobs[i];
        if (std::sqrt(v.lengthSquared()) <= kReach * knobRadius) return static_cast<Knob>(i);
    }
    return std::nullopt;
}

} // namespace padloom
