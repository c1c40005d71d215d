// The panels' track times.
#include "render/TimeReadout.h"

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kPlayedSize = 26;
constexpr double kLeftSize = 12.5;
constexpr double kLeftDrop = 3;   // the time left sits this far below the row, points
constexpr const char* kUnknown = "––:––";

} // namespace

void TimeReadout::textOn(QPainter& p, const Renderer&, const Panel& P) const {
    const auto played = Theme::readout(kPlayedSize, Weight::medium);
    const Point at{P.rows.left, P.rows.timeRow};
    if (P.midi && !P.remote) {
        drawLabel(p, kUnknown, at, Anchor::leading, played, Theme::ink3);
        return;
    }
    const double pos = P.remote ? P.remote->seconds() : P.deck.pos;
    const double duration = P.remote ? P.remote->duration : P.deck.track ? P.deck.duration() : 0;
    drawLabel(p, timeString(pos), at, Anchor::leading, played, Theme::ink);
    drawLabel(p, "−" + timeString(duration - pos), {P.rows.right, P.rows.timeRow + kLeftDrop},
              Anchor::trailing, Theme::readout(kLeftSize, Weight::medium), Theme::ink2);
}

} // namespace padloom
