// Where the window says how to see every key: once, in the footer's line of hints, not again
// at the foot of each deck's side panel.
#include "GuiApp.h"
#include "render/DeckView.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

TEST(EveryKeyHint, TheDeckPanelsEndWithoutAHint) {
    test::ensureGuiApp();
    auto model = AppModel::create();
    DeckView view;
    for (const auto& [w, h] : {std::pair{1472.0, 900.0}, std::pair{1120.0, 720.0}}) {
        SCOPED_TRACE(w);
        QImage image = makeCanvasImage(w, h, 1);
        {
            QPainter p(&image);
            view.draw(p, *model, w, h, 1000, false, 1);
        }
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE(d);
            // The band the hint was drawn in: from the panel's inner left edge across, 10 to 30
            // points above its foot. Nothing but the panel's own colour is there now.
            const Rect& P = model->layout().decks[d].panel;
            const int y0 = static_cast<int>(P.maxY() - 30), y1 = static_cast<int>(P.maxY() - 10);
            const int x0 = static_cast<int>(P.minX() + 12), x1 = static_cast<int>(P.maxX() - 12);
            const QRgb panel = image.pixel(x0, y0);
            int other = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    other += image.pixel(x, y) != panel;
            EXPECT_EQ(other, 0);
        }
    }
}

} // namespace
} // namespace padloom
