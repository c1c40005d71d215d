// The hot key is named where it is bound, and the way to bind the toggle command where it is
// not: the overlay's header and the key sheet follow the model's label, redrawn when it
// changes (the portal binds it after the first frames).
#include "GuiApp.h"
#include "render/DeckView.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

class HotKeyHint : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensureGuiApp();
        view.setViewState(&windowState);
    }
    /// A frame of the overlay panel (or of the key sheet over the window).
    QImage frame(const std::string& label, bool keySheet) {
        model->setHotKeyLabel(label);
        model->setOverlay(!keySheet);
        windowState.showKeys = keySheet;
        const double w = keySheet ? 1200 : 960, h = keySheet ? 800 : 650;
        QImage image = makeCanvasImage(w, h, 1);
        QPainter p(&image);
        view.draw(p, *model, w, h, 1000 + ++frames, !keySheet, 1);
        return image;
    }
    std::shared_ptr<AppModel> model = AppModel::create();
    ViewState windowState;
    DeckView view;
    int frames = 0;
};

TEST_F(HotKeyHint, TheOverlayHeaderFollowsTheBoundKey) {
    const QImage none = frame("", false);
    const int redraws = view.staticRedraws();
    const QImage bound = frame("Ctrl+Alt+T", false);
    EXPECT_EQ(view.staticRedraws(), redraws + 1) << "a new label redraws the header";
    const QImage other = frame("Meta+P", false);
    EXPECT_NE(none, bound);
    EXPECT_NE(bound, other);
    EXPECT_EQ(frame("", false), none) << "the same label, the same picture";
}

TEST_F(HotKeyHint, TheKeySheetFollowsTheBoundKey) {
    const QImage none = frame("", true);
    const QImage bound = frame("Ctrl+Alt+T", true);
    EXPECT_NE(none, bound);
    EXPECT_NE(bound, frame("Meta+P", true));
}

} // namespace
} // namespace padloom
