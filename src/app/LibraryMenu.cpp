/*
 * Builds the window's library menu and rebuilds it from the host each time it is about to open.
 * That way the problem line, the folder list and the analysis label follow the host's latest
 * answers. Folders and files are asked for through replaceable choosers, which default to Qt's
 * dialogs, and every action forwards to the host or its service.
 */
#include "app/LibraryMenu.h"

#include "library/MixxxImport.h"

#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace padloom {
namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

LibraryMenu::LibraryMenu(QMainWindow& window, LibraryHost& library)
    : window_(window), library_(library), menu_(window.menuBar()->addMenu(text(kTitle))) {
    chooseFolder_ = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(&window_, title, start);
    };
    chooseFile_ = [this](const QString& title, const QString& start) {
        return QFileDialog::getOpenFileName(&window_, title, start,
                                            QStringLiteral("Mixxx library (*.sqlite);;All files (*)"));
    };
    // Rebuilding on each opening keeps the menu current without the host having to notify it.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] { refresh(); });
    refresh();
}

void LibraryMenu::setChoosers(FolderChooser folder, FileChooser file) {
    chooseFolder_ = std::move(folder);
    chooseFile_ = std::move(file);
}

void LibraryMenu::refresh() {
    for (QAction* a : menu_->actions()) {
        // `clear` drops the actions, but the previous build's submenu is deleted separately, and
        // deferred so it is not destroyed while the menu is still handling its signal.
        if (QMenu* sub = a->menu()) sub->deleteLater();
    }
    menu_->clear();
    // The full status message is shown as a disabled line, so it can be read but not chosen.
    if (const std::string& problem = library_.status().message; !problem.empty()) {
        menu_->addAction(QString::fromStdString(problem))->setEnabled(false);
        menu_->addSeparator();
    }
    QObject::connect(menu_->addAction(text(kAddFolder)), &QAction::triggered, menu_, [this] {
        const QString start = QString::fromStdString(library_.musicFolder().string());
        const QString folder = chooseFolder_(QStringLiteral("Add Music Folder"),
                                             QDir(start).exists() ? start : QDir::homePath());
        if (!folder.isEmpty()) library_.addFolder(folder.toStdString());
    });
    QMenu* remove = menu_->addMenu(text(kRemoveFolder));
    // With no folders, the submenu is shown but cannot be opened.
    remove->setEnabled(!library_.folders().empty());
    for (const std::filesystem::path& folder : library_.folders()) {
        QObject::connect(remove->addAction(QString::fromStdString(folder.string())), &QAction::triggered, menu_,
                         [this, folder] { library_.removeFolder(folder); });
    }
    QObject::connect(menu_->addAction(text(kRescan)), &QAction::triggered, menu_,
                     [this] { library_.service().rescan(); });
    menu_->addSeparator();
    // The label reflects `analysing()` at build time; the rebuild on every opening keeps it in
    // step.
    QObject::connect(menu_->addAction(text(library_.analysing() ? kStopAnalysing : kAnalyse)), &QAction::triggered,
                     menu_, [this] { library_.toggleAnalysis(); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction(text(kImportMixxx)), &QAction::triggered, menu_, [this] {
        const QString start =
            QString::fromStdString(library::mixxxDatabaseFile(QDir::homePath().toStdString()).string());
        const QString file = chooseFile_(QStringLiteral("Import from Mixxx"), start);
        if (!file.isEmpty()) library_.importMixxx(file.toStdString());
    });
}

} // namespace padloom
