// Controller mode without a MIDI port says so where the MIDI light stands: in the panel's
// header and in the window's top bar, in the warning colour.
#include "core/AppModel.h"
#include "render/GuiApp.h"
#include "render/Renderer.h"
#include "render/Theme.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace padloom::test {
namespace {

class AcceptingSink : public MidiSink {
  public:
    bool send(std::uint8_t, std::uint8_t, std::uint8_t) override { return true; }
};

// Pixels of the text layer within `area` drawn close to the warning colour.
long warningPixels(AppModel& model, Size size, const Rect& area) {
    model.frame(size, 1000);
    const Renderer renderer(model, model.layout(), 0);
    QImage image = makeCanvasImage(size.width, size.height, 1);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        renderer.drawText(p);
    }
    long n = 0;
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
        for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 200 && std::abs(c.red() - Theme::hot.red()) < 24 &&
                std::abs(c.green() - Theme::hot.green()) < 24 &&
                std::abs(c.blue() - Theme::hot.blue()) < 24)
                ++n;
        }
    }
    return n;
}

TEST(MidiStatusTest, ThePanelAndTheTopBarSayNoMidiPortInsteadOfTheLight) {
    ensureGuiApp();
    struct Case {
        const char* where;
        bool overlay;
        Size size;
    };
    const Case cases[] = {{"the overlay panel's header", true, {640, 450}},
                          {"the window's top bar", false, {1472, 876}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        AppModel::Services without;
        auto lonely = AppModel::create(true, std::move(without));
        AppModel::Services with;
        with.midiPort = std::make_unique<AcceptingSink>();
        auto connected = AppModel::create(true, std::move(with));
        for (AppModel* m : {lonely.get(), connected.get()}) {
            m->setOverlay(c.overlay);
            m->setControllerMode(true);
        }
        lonely->frame(c.size, 1000);
        const Rect top = c.overlay ? lonely->layout().header : lonely->layout().topBar;
        EXPECT_GT(warningPixels(*lonely, c.size, top), 40) << "no port: said in the warning colour";
        EXPECT_EQ(warningPixels(*connected, c.size, top), 0) << "a port: the plain light";
    }
}

} // namespace
} // namespace padloom::test
