// The open dialog and audio files dropped on the window.
#include "AppFixture.h"
#include "app/RecentTracks.h"
#include "support/InMemorySettingsStore.h"

#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace padloom::test {
namespace {

using FilesTest = AppWindowTest;

// Builds a drag payload with one local-file URL per path, in the given order. The caller owns the
// returned object, so each test wraps it in a unique_ptr, and the drag events only borrow it.
QMimeData* filesData(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Only the extension decides, and case does not matter: "a.WAV" counts as audio. A name without an
// extension is refused, and so is "a.mp4".
TEST_F(FilesTest, AudioIsJudgedByTheFileNameExtension) {
    struct Case {
        const char* name;
        bool audio;
    };
    const Case cases[] = {{"/x/a.mp3", true},  {"/x/a.WAV", true},        {"/x/a.flac", true},
                          {"/x/a.ogg", true},  {"/x/a.m4a", true},        {"/x/a.pdf", false},
                          {"/x/a.txt", false}, {"/x/noextension", false}, {"/x/a.mp4", false}};
    for (const Case& c : cases)
        EXPECT_EQ(InputView::isAudioFile(QString::fromUtf8(c.name)), c.audio) << c.name;
}

TEST_F(FilesTest, TheOpenDialogOffersOnlyWhatTheDecoderReads) {
    // The filter is taken as "Label (*.a *.b)". section() keeps what follows the first '(',
    // chopped(1) drops the closing ')', and the split on spaces gives the patterns. For example,
    // "Audio (*.mp3 *.flac)" becomes "*.mp3 *.flac)", then "*.mp3 *.flac", then {"*.mp3",
    // "*.flac"}.
    const QStringList patterns =
        InputView::audioNameFilter().section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
    struct Case {
        const char* pattern;
        bool offered;
    };
    // Playlists name other files and MIDI holds no audio: the decoder opens neither.
    const Case cases[] = {{"*.mp3", true},  {"*.flac", true}, {"*.wav", true},  {"*.ogg", true},
                          {"*.opus", true}, {"*.m4a", true},  {"*.aiff", true},
                          {"*.wv", true},   {"*.m3u", false}, {"*.pls", false}, {"*.mid", false},
                          {"*.midi", false}};
    // contains() matches whole patterns, so a "*.mid" entry would not satisfy the "*.midi" case,
    // and the reverse holds too.
    for (const Case& c : cases)
        EXPECT_EQ(patterns.contains(QString::fromUtf8(c.pattern)), c.offered) << c.pattern;
}

// The types a DJ's files come in lead the dialog's filter, not AAC's odd relatives.
TEST_F(FilesTest, TheOpenDialogListsTheCommonAudioTypesFirst) {
    const QStringList patterns =
        InputView::audioNameFilter().section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
    ASSERT_GE(patterns.size(), 6);
    EXPECT_EQ(patterns.mid(0, 3), (QStringList{"*.mp3", "*.flac", "*.wav"}));
    for (const char* common : {"*.m4a", "*.ogg", "*.opus", "*.aiff"})
        EXPECT_LT(patterns.indexOf(QString::fromUtf8(common)), 12) << common;
    QStringList unique = patterns;
    // removeDuplicates edits the list and returns how many entries it dropped, so it runs on a
    // copy, and zero means each pattern appears once.
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

TEST_F(FilesTest, APdfIsRefusedAndTheAudioFileAmongThreeIsLoaded) {
    // x = 100 lies in the left half of the window, which maps to drop target 0.
    const QPointF left(100, 400);
    std::unique_ptr<QMimeData> pdf(filesData({"/music/notes.pdf"}));
    QDragEnterEvent refused(left.toPoint(), Qt::CopyAction, pdf.get(), Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(&view(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(windowState->dropTarget.has_value());

    // The mixed payload is accepted because it holds audio. Only the first audio path, second.mp3,
    // gets loaded: the pdf is skipped, and third.wav goes to neither deck.
    std::unique_ptr<QMimeData> three(
        filesData({"/music/cover.pdf", "/music/second.mp3", "/music/third.wav"}));
    QDragEnterEvent enter(left.toPoint(), Qt::CopyAction, three.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&view(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(windowState->dropTarget, 0);
    QDragMoveEvent move(QPoint(kWidth - 100, 400), Qt::CopyAction, three.get(), Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view(), &move);
    EXPECT_EQ(windowState->dropTarget, 1) << "the highlighted side follows the pointer";
    QDragMoveEvent back(QPoint(kWidth / 2 - 1, 400), Qt::CopyAction, three.get(), Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view(), &back);
    EXPECT_EQ(windowState->dropTarget, 0);
    QDropEvent drop(QPointF(kWidth / 2 - 1, 400), Qt::CopyAction, three.get(), Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&view(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A completed drop clears the highlight just as leaving does. The deck's loading flag is
    // already set when sendEvent returns.
    EXPECT_FALSE(windowState->dropTarget.has_value());
    EXPECT_TRUE(model->deck(0).loading) << "the left half loads deck 1";
    EXPECT_FALSE(model->deck(1).loading);
    ASSERT_TRUE(waitForLoads(1));
    // Exactly one path is loaded, which confirms that the third file was not placed on the other
    // deck.
    EXPECT_EQ(loadedPaths(), std::vector<std::string>{"/music/second.mp3"});
}

TEST_F(FilesTest, RightHalfLoadsDeckTwoAndLeavingClearsTheHighlight) {
    std::unique_ptr<QMimeData> one(filesData({"/music/track.flac"}));
    QDragEnterEvent enter(QPoint(kWidth / 2, 300), Qt::CopyAction, one.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&view(), &enter);
    EXPECT_EQ(windowState->dropTarget, 1) << "the middle belongs to the right half";
    // A leave event alone must clear the highlight, with no drop following.
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view(), &leave);
    EXPECT_FALSE(windowState->dropTarget.has_value());
    QDragEnterEvent again(QPoint(kWidth - 10, 300), Qt::CopyAction, one.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&view(), &again);
    QDropEvent drop(QPointF(kWidth - 10, 300), Qt::CopyAction, one.get(), Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&view(), &drop);
    EXPECT_TRUE(model->deck(1).loading);
    EXPECT_FALSE(model->deck(0).loading);
}

// Finds the open dialog by its object name among the window's children. It returns nullptr when
// none is open, and later tests poll that to wait for the dialog to close.
QFileDialog* openDialog(QWidget& view) {
    return view.window()->findChild<QFileDialog*>(QStringLiteral("openTrack"));
}

// The completion callback must wait at least 0.4 s after the cancel and must run exactly once. A
// cancel loads nothing. kGuardMillis bounds the wait, so a missing callback fails the test instead
// of hanging it.
TEST_F(FilesTest, OpenDialogCompletionRunsFourTenthsAfterCancel) {
    int completions = 0;
    view().openFile(1, [&] { ++completions; });
    QFileDialog* dialog = openDialog(view());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Load a track on Deck 2"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Load"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    QElapsedTimer since;
    since.start();
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, kGuardMillis));
    EXPECT_GE(since.elapsed(), 400) << "not before 0.4 s";
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(loadedPaths().empty());
}

TEST_F(FilesTest, ChosenFileLoadsOnTheDialogsDeck) {
    // An empty file is enough here. In ExistingFile mode the dialog accepts only a path that
    // exists, and the test checks only which path gets loaded.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    int completions = 0;
    view().openFile(0, [&] { ++completions; });
    QFileDialog* dialog = openDialog(view());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    // The loading flag is set synchronously on accept, before the load finishes. The completion
    // callback is awaited separately afterwards.
    EXPECT_TRUE(model->deck(0).loading);
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(loadedPaths().front(), path.toStdString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, kGuardMillis));
    EXPECT_EQ(completions, 1);
}

// The dialog starts in the folder of the last track opened (kept in the settings), and with
// nothing opened yet in the music folder or home, never where the program was started.
TEST_F(FilesTest, TheOpenDialogStartsInTheLastFolderUsed) {
    InMemorySettingsStore store;
    RecentTracks recent(store);
    view().setRecentTracks(&recent);
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // With no recent track, the expected start folder is the music location if it exists, and
    // otherwise home.
    const QString first = QDir(music).exists() ? music : QDir::homePath();

    view().openFile(0);
    QFileDialog* dialog = openDialog(view());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(first).absolutePath());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    // Waiting until the dialog is gone makes the next openDialog find the new dialog instead of
    // the closing one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog(view()) == nullptr; }, kGuardMillis));

    view().openFile(1);
    dialog = openDialog(view());
    ASSERT_NE(dialog, nullptr);
    // The second dialog opens in the folder of the file chosen first, and the recent list holds
    // exactly that file.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(recent.tracks(), std::vector<std::string>{path.toStdString()});
    dialog->reject();
    view().setRecentTracks(nullptr);
}

TEST_F(FilesTest, LoadKeyLeavesPadModeAroundTheDialog) {
    view().setPadMode(true);
    // R opens the load dialog for deck index 0, titled "Deck 1". Pad mode is off while the dialog
    // is up and comes back after the dialog is rejected.
    press(Scan::r);
    EXPECT_FALSE(model->padMode());
    QFileDialog* dialog = openDialog(view());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Load a track on Deck 1"));
    dialog->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->padMode(); }, kGuardMillis))
        << "pad mode comes back after the dialog";

    // In controller mode, R sends messages instead of opening a dialog. SentMessages records them,
    // and exactly two are expected.
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    press(Scan::r);
    EXPECT_EQ(openDialog(view()), nullptr) << "controller mode loads in the DJ software";
    EXPECT_EQ(sent.list.size(), 2u);
}

} // namespace
} // namespace padloom::test
