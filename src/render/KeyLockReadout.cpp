// The panels' key lock.
#include "render/KeyLockReadout.h"

#include "render/Paint.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kCorner = 0.3;        // of the key's height
constexpr double kCaptionSize = 0.5;   // of the key's height, at least kMinCaption points
constexpr double kMinCaption = 9;
constexpr double kNoShift = 0.05;      // semitones that read as none

} // namespace

void KeyLockReadout::textOn(QPainter& p, const Renderer&, const Panel& P) const {
    const Rect& K = P.rows.keylock;
    const double shift = P.deck.keyShift();
    const std::string text = P.midi                        ? "Key lock"
                             : std::abs(shift) < kNoShift ? "Key 0"
                                                          : readout::format("Key %+.1f", shift);
    const auto style = Theme::caption(std::max(kCaptionSize * K.height(), kMinCaption), Theme::Weight::bold);
    const double corner = kCorner * K.height();
    if (!P.midi && P.deck.keylock) {
        paint::fillRounded(p, K, corner, Theme::ink);
        drawLabel(p, text, {K.midX(), K.midY()}, Anchor::center, style, Theme::bg);
    } else {
        paint::fillRounded(p, K, corner, Theme::panel); // over the panel's rule
        paint::strokeRounded(p, K, corner, Theme::hairline, 1);
        drawLabel(p, text, {K.midX(), K.midY()}, Anchor::center, style, Theme::ink2);
    }
}

} // namespace padloom
