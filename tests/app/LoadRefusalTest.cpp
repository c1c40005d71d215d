// A track is not loaded over one that plays: the drop, the load key, the load button and the
// open dialog refuse and say why, unless shift is held or the setting allows it.
#include "AppFixture.h"
#include "render/LayerVersions.h"

#include "support/InMemorySettingsStore.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QTemporaryDir>

#include <map>

namespace padloom::test {
namespace {

class LoadRefusalTest : public AppWindowTest {
  protected:
    void playDeck(int d) {
        model->togglePlay(d);
        ASSERT_TRUE(model->deck(d).playing);
    }
    /// Drops one audio file on deck d's half of the window.
    void drop(int d, Qt::KeyboardModifiers mods) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/music/next.flac"))});
        const QPointF at(d == 0 ? 100 : kWidth - 100, 400);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(&view(), &enter);
        QDropEvent event(at, Qt::CopyAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(&view(), &event);
    }
    QFileDialog* openDialog() {
        return view().window()->findChild<QFileDialog*>(QStringLiteral("openTrack"));
    }
    static constexpr const char* kRefusal =
        "Deck 1 is playing: pause it first, or hold shift to load onto it";
};

TEST_F(LoadRefusalTest, ADropOnAPlayingDeckIsRefusedWithAReason) {
    struct Case {
        const char* name;
        bool playing;
        Qt::KeyboardModifiers mods;
        bool setting;
        bool loads;
    };
    const Case cases[] = {
        {"a paused deck takes the file", false, Qt::NoModifier, false, true},
        {"a playing deck refuses it", true, Qt::NoModifier, false, false},
        {"shift loads onto a playing deck", true, Qt::ShiftModifier, false, true},
        {"the setting loads onto a playing deck", true, Qt::NoModifier, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        model->setLoadOntoPlaying(c.setting);
        if (c.playing) playDeck(0);
        drop(0, c.mods);
        EXPECT_EQ(model->deck(0).loading, c.loads);
        EXPECT_EQ(model->deck(0).playing, c.playing) << "the playing track plays on";
        EXPECT_EQ(model->footerStatus(), c.loads ? "" : kRefusal);
        TearDown();
    }
}

TEST_F(LoadRefusalTest, TheRefusalShowsInTheFooterForAFewSeconds) {
    playDeck(0);
    const auto before = LayerVersions::staticVersion(*model);
    drop(0, Qt::NoModifier);
    EXPECT_EQ(model->footerStatus(), kRefusal);
    EXPECT_NE(LayerVersions::staticVersion(*model), before) << "the footer is drawn again";
    model->frame({kWidth, kHeight}, 100 + AppModel::kNoticeSeconds - 0.1);
    EXPECT_EQ(model->footerStatus(), kRefusal);
    model->frame({kWidth, kHeight}, 100 + AppModel::kNoticeSeconds + 0.1);
    EXPECT_EQ(model->footerStatus(), "");
}

TEST_F(LoadRefusalTest, TheLoadKeyAndButtonOpenNoDialogOverAPlayingDeck) {
    playDeck(0);
    view().setPadMode(true);
    press(Scan::r);
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(model->padMode()) << "a refused load leaves pad mode alone";
    EXPECT_EQ(model->footerStatus(), kRefusal);
    view().setPadMode(false);

    const Rect& button = layout().decks[0].loadButton;
    click({button.midX(), button.midY()});
    EXPECT_EQ(openDialog(), nullptr);

    press(Scan::r, Qt::ShiftModifier);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr) << "shift opens it anyway";
    dialog->reject();
}

TEST_F(LoadRefusalTest, ADeckThatStartedWhileTheDialogWasOpenRefusesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    press(Scan::r);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    playDeck(0);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_FALSE(model->deck(0).loading);
    EXPECT_TRUE(model->deck(0).playing);
    EXPECT_EQ(model->footerStatus(), kRefusal);
}

TEST(LoadOntoPlayingSettingTest, TheSettingIsKeptAcrossRuns) {
    InMemorySettingsStore store;
    {
        AppModel::Services services;
        services.settings = &store;
        auto model = AppModel::create(true, std::move(services));
        EXPECT_FALSE(model->loadOntoPlaying()) << "refusing is the default";
        model->setLoadOntoPlaying(true);
    }
    AppModel::Services services;
    services.settings = &store;
    auto model = AppModel::create(true, std::move(services));
    EXPECT_TRUE(model->loadOntoPlaying());
}

} // namespace
} // namespace padloom::test
