#include "render/MemoryMarks.h"

#include "render/Paint.h"
#include "render/Theme.h"

#include <algorithm>
#include <string>

namespace padloom::MemoryMarks {
namespace {

constexpr double kLineWidth = 1.5;
constexpr double kNumberShare = 0.75; // the slot number's size against the flag's
constexpr double kLoopBar = 3;        // a saved loop's bar, points high
constexpr double kLoopShade = 0.7;

} // namespace

QColor colour(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFFu)); }

void draw(QPainter& p, const Deck& D, const Rect& area, const std::function<double(double)>& X, double flag,
          double minX, double maxX) {
    for (const SavedLoop& loop : D.savedLoops) {
        const double a = std::max(X(loop.start), minX), b = std::min(X(loop.end), maxX);
        if (b <= a) continue;
        paint::fill(p, a, area.maxY() - kLoopBar, b - a, kLoopBar, Theme::alpha(Theme::play, kLoopShade));
    }
    for (std::size_t k = 0; k < D.hotCues.size(); ++k) {
        const auto& cue = D.hotCues[k];
        if (!cue) continue;
        const double x = X(cue->position);
        if (x < minX - flag || x > maxX + flag) continue;
        const QColor c = colour(cue->colour);
        paint::fill(p, x - kLineWidth / 2, area.minY(), kLineWidth, area.height(), c);
        // The flag hangs from the top, right of the line, with the slot's number on it.
        paint::fill(p, x - kLineWidth / 2, area.minY(), flag, flag, c);
        drawLabel(p, std::to_string(k + 1), {x - kLineWidth / 2 + flag / 2, area.minY() + flag / 2}, Anchor::center,
                  Theme::readout(flag * kNumberShare, Theme::Weight::bold), Theme::bg);
    }
}

} // namespace padloom::MemoryMarks
