// The cached layers are redrawn exactly when the model's versions change.
#include "GuiApp.h"
#include "render/DeckView.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

class DeckViewCache : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGuiApp();
        view.setViewState(&windowState);
    }
    void draw(double w, double h, double t, bool forOverlay = false) {
        QImage image = makeCanvasImage(w, h, 1);
        QPainter p(&image);
        view.draw(p, *model, w, h, t, forOverlay, 1);
    }
    std::shared_ptr<AppModel> model = AppModel::create();
    ViewState windowState;
    DeckView view;
};

TEST_F(DeckViewCache, UnchangedVersionsReuseBothLayers) {
    draw(1200, 800, 1000);
    draw(1200, 800, 1000.5); // only time passes: nothing the cached layers show changes
    EXPECT_EQ(view.staticRedraws(), 1);
    EXPECT_EQ(view.textRedraws(), 1);
}

TEST_F(DeckViewCache, ResizingRedrawsBothLayersInTheSameFrame) {
    draw(1200, 800, 1000);
    draw(1300, 800, 1000.1);
    EXPECT_EQ(view.staticRedraws(), 2);
    EXPECT_EQ(view.textRedraws(), 2);
}

TEST_F(DeckViewCache, TextOnlyChangesRedrawOnlyTheTextLayer) {
    draw(1200, 800, 1000);
    windowState.showKeys = true;
    draw(1200, 800, 1000.1);
    model->setQuantize(!model->quantize());
    draw(1200, 800, 1000.2);
    EXPECT_EQ(view.staticRedraws(), 1);
    EXPECT_EQ(view.textRedraws(), 3);
}

TEST_F(DeckViewCache, TheViewThatDoesNotMatchTheOverlayFlagDoesNotAdvanceTheModel) {
    draw(1200, 800, 1000);
    draw(1000, 675, 1001, true); // the overlay panel while the overlay is hidden
    EXPECT_DOUBLE_EQ(model->layout().size.width, 1200);
    EXPECT_DOUBLE_EQ(model->time, 1000);
}

} // namespace
} // namespace padloom
