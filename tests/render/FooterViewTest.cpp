// The footer's bar of the library's scan or analysis: along the footer's top edge, as long as
// the work is far, in both scales, and gone when the library is idle.
#include "GuiApp.h"
#include "render/LayerVersions.h"
#include "render/Renderer.h"
#include "render/Theme.h"

#include <gtest/gtest.h>

#include <optional>

namespace padloom {
namespace {

TEST(FooterProgress, TheBarIsAsLongAsTheLibrarysWorkIsFar) {
    test::ensureGuiApp();
    const Size size{1472, 900};
    for (const double scale : {1.0, 2.0}) {
        const auto model = AppModel::create();
        model->frame(size, 1000);
        const Rect F = model->layout().footer;
        // Whether the bar's colour lies at `fraction` of the width, one point below the top edge.
        const auto barAt = [&](std::optional<double> progress, double fraction) {
            model->setLibraryStatus("", progress ? "Scanning music folders: 1 of 2" : "", progress);
            QImage img = makeCanvasImage(static_cast<int>(size.width), static_cast<int>(size.height), scale);
            img.fill(Qt::black);
            QPainter p(&img);
            p.scale(scale, scale);
            Renderer(*model, model->layout(), 0).drawStatic(p);
            p.end();
            const QColor c = img.pixelColor(static_cast<int>(fraction * F.width() * scale),
                                            static_cast<int>((F.minY() + 1) * scale));
            return c == Theme::play;
        };
        EXPECT_TRUE(barAt(0.5, 0.25)) << scale;
        EXPECT_FALSE(barAt(0.5, 0.75)) << scale;
        EXPECT_TRUE(barAt(0.9, 0.75)) << scale;
        EXPECT_FALSE(barAt(std::nullopt, 0.25)) << "no bar while the library is idle, scale " << scale;
    }
}

TEST(FooterProgress, TheFooterIsRedrawnAsTheBarGrows) {
    const auto model = AppModel::create();
    model->frame({1472, 900}, 1000);
    model->setLibraryStatus("", "Scanning music folders: 1 of 2", 0.1);
    const auto before = LayerVersions::staticVersion(*model);
    model->setLibraryStatus("", "Scanning music folders: 1 of 2", 0.6); // the same words
    EXPECT_NE(LayerVersions::staticVersion(*model), before);
}

} // namespace
} // namespace padloom
