// The panels' lamps.
#include "render/DeckLamps.h"

#include "render/Paint.h"

#include <array>

namespace padloom {
namespace {

// The order matters: index k names cell k and entry k of `lit` and `colours` in `textOn`.
constexpr std::array<const char*, 4> kNames{"Playing", "Sync", "Master", "Quantize"};
constexpr double kRuleRise = 26;     // the rule above the sync row, points
constexpr double kFirstRise = 10;    // the first row's cells' top above the sync row
constexpr double kRowPitch = 24, kCellHeight = 22;
constexpr double kLampInset = 5;     // the lamp's centre from the cell's left
constexpr double kLampRadius = 3.5;
constexpr double kNameInset = 15;
constexpr double kNameSize = 11;

// Lamp k's cell: two to a row, two rows.
Rect cell(const Layout::PanelRows& rows, double width, int k) {
    // Column k % 2, row k / 2. For example, with a width of 200 and k = 3, the cell's left is
    // `left` + 100, its top is `syncRow` − 10 + 24 = `syncRow` + 14, and it measures 100 by 22.
    return {rows.left + (k % 2) * width / 2, rows.syncRow - kFirstRise + (k / 2) * kRowPitch, width / 2,
            kCellHeight};
}

} // namespace

void DeckLamps::staticOn(QPainter& p, const Renderer&, const Panel& P) const {
    // A 1-point rule across the panel's width, 26 points above the sync row.
    paint::fill(p, P.rows.left, P.rows.syncRow - kRuleRise, P.width, 1, Theme::hairlineSoft);
    for (int k = 0; k < 4; ++k) {
        const Rect c = cell(P.rows, P.width, k);
        paint::ring(p, {c.minX() + kLampInset, c.midY()}, kLampRadius, Theme::hairline, 1);
        drawLabel(p, kNames[k], {c.minX() + kNameInset, c.midY()}, Anchor::leading, Theme::caption(kNameSize),
                  Theme::ink3);
    }
}

void DeckLamps::textOn(QPainter& p, const Renderer& r, const Panel& P) const {
    const Deck& D = P.deck;
    const RemoteDeck* remote = P.remote;
    // A remote deck decides playing and sync. In MIDI mode without one, playing, sync and master
    // stay unlit. Playing also lights during a cue preview, and quantize follows the model in
    // every mode.
    const std::array<bool, 4> lit{remote ? remote->playing : !P.midi && (D.playing || D.cuePreview),
                                  remote ? remote->sync : !P.midi && D.sync,
                                  !P.midi && r.m.master == deck_, r.m.quantize()};
    const std::array<QColor, 4> colours{Theme::play, Theme::ink, Theme::ink, Theme::ink};
    for (int k = 0; k < 4; ++k) {
        // An unlit lamp draws nothing, so the static layer's ring and dim name show through.
        if (!lit[k]) continue;
        const Rect c = cell(P.rows, P.width, k);
        paint::disc(p, {c.minX() + kLampInset, c.midY()}, kLampRadius, colours[k]);
        drawLabel(p, kNames[k], {c.minX() + kNameInset, c.midY()}, Anchor::leading, Theme::caption(kNameSize),
                  Theme::ink);
    }
}

} // namespace padloom
