// The input view: the open dialog and audio files dropped on the window.
#include "app/InputView.h"

#include "app/RecentTracks.h"
#include "tracks/TrackLoader.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace padloom {

bool InputView::isAudioFile(const QString& path) {
    // The extension decides, as it may name several types (".ogg" is audio or video); one
    // audio type among them is enough.
    static const QMimeDatabase db;
    for (const QMimeType& type : db.mimeTypesForFileName(path)) {
        if (type.name().startsWith(QLatin1String("audio/"))) return true;
    }
    return false;
}

std::optional<QString> InputView::audioFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (isAudioFile(path)) return path;
    }
    return std::nullopt;
}

QString InputView::audioNameFilter() {
    // The audio types the desktop knows, narrowed to the extensions the decoder has a reader
    // for: no playlists, MIDI files or other audio types it cannot open.
    static const QString filter = [] {
        // The types a DJ's files come in lead, in this order; the rest follow alphabetically.
        static const char* const kKnownFirst[] = {"mp3", "flac", "wav", "m4a", "aac", "ogg",
                                                  "opus", "aiff", "aif", "wma", "alac", "wv"};
        QStringList patterns;
        for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
            if (!type.name().startsWith(QLatin1String("audio/"))) continue;
            for (const QString& suffix : type.suffixes()) {
                if (suffix.contains(QLatin1Char('.')) ||
                    !TrackLoader::opensExtension(suffix.toLower().toStdString()))
                    continue;
                const QString pattern = QStringLiteral("*.") + suffix;
                if (!patterns.contains(pattern)) patterns << pattern;
            }
        }
        patterns.sort();
        QStringList ordered;
        for (const char* known : kKnownFirst) {
            const QString pattern = QStringLiteral("*.") + QLatin1String(known);
            if (patterns.removeAll(pattern) > 0) ordered << pattern;
        }
        ordered << patterns;
        return QStringLiteral("Audio files (%1)").arg(ordered.join(QLatin1Char(' ')));
    }();
    return filter;
}

QString InputView::openFolder() const {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString home = QDir::homePath();
    if (!recent_) return QDir(music).exists() ? music : home;
    return QString::fromStdString(recent_->startFolder(music.toStdString(), home.toStdString()));
}

void InputView::openFile(int deck, std::function<void()> then) {
    QWidget* top = window();
    if (!top) return;
    auto* dialog = new QFileDialog(top, QStringLiteral("Load a track on Deck %1").arg(deck + 1));
    dialog->setObjectName(QStringLiteral("openTrack"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(audioNameFilter());
    // Where the user left off, else the music folder; never the folder Padloom was started in.
    dialog->setDirectory(openFolder());
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Load"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [dialog, deck, then = std::move(then), force = view_->shiftHeld,
         weak = std::weak_ptr<InputView*>(self_)](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty()) {
                if (auto self = weak.lock()) {
                    // The deck may have started while the dialog was open.
                    AppModel& m = *(*self)->model_;
                    const std::string path = files.first().toStdString();
                    if (m.mayLoadOnto(deck, force)) {
                        if ((*self)->recent_) (*self)->recent_->add(path);
                        m.load(path, deck);
                    }
                }
            }
            // The delay lets the dialog's window go before pad mode may take the
            // pointer again.
            QTimer::singleShot(
                std::chrono::milliseconds(static_cast<int>(kOpenCompletionDelay * 1000)), [then] {
                    if (then) then();
                });
        });
    dialog->open();
}

int InputView::dropSide(double x) const {
    return x >= width() / 2.0 ? 1 : 0;
}

void InputView::dragEnterEvent(QDragEnterEvent* event) {
    if (!audioFile(event->mimeData())) {
        event->ignore();
        return;
    }
    view_->dropTarget = dropSide(event->position().x());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void InputView::dragMoveEvent(QDragMoveEvent* event) {
    if (!view_->dropTarget) {
        event->ignore();
        return;
    }
    view_->dropTarget = dropSide(event->position().x());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void InputView::dragLeaveEvent(QDragLeaveEvent* event) {
    view_->dropTarget = std::nullopt;
    event->accept();
}

void InputView::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = audioFile(event->mimeData());
    const int side = dropSide(event->position().x());
    if (file && model_->mayLoadOnto(side, event->modifiers().testFlag(Qt::ShiftModifier))) {
        if (recent_) recent_->add(file->toStdString());
        model_->load(file->toStdString(), side);
    }
    view_->dropTarget = std::nullopt;
    if (file) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace padloom
