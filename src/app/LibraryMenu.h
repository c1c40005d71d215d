#pragma once

#include "app/LibraryHost.h"

#include <QString>

#include <functional>

class QMainWindow;
class QMenu;

namespace padloom {

/// The "Library" menu: its first line says what is wrong with the library while something is;
/// then the music folders (add one, remove one of those listed, scan them again), the analysis
/// of every track not analysed yet (start or stop), and the import of Mixxx's library.
/// main thread only
class LibraryMenu {
  public:
    /// Asks for a folder or a file; an empty answer does nothing. The defaults are Qt's dialogs.
    using FolderChooser = std::function<QString(const QString& title, const QString& start)>;
    using FileChooser = std::function<QString(const QString& title, const QString& start)>;

    LibraryMenu(QMainWindow& window, LibraryHost& library);
    void setChoosers(FolderChooser folder, FileChooser file);
    /// Rebuilds the menu from what the library said last.
    void refresh();
    QMenu* menu() const { return menu_; }

    static constexpr const char* kTitle = "Library";
    static constexpr const char* kAddFolder = "Add Music Folder…";
    static constexpr const char* kRemoveFolder = "Remove Music Folder";
    static constexpr const char* kRescan = "Rescan Music Folders";
    static constexpr const char* kAnalyse = "Analyse Whole Library";
    static constexpr const char* kStopAnalysing = "Stop Analysing the Library";
    static constexpr const char* kImportMixxx = "Import from Mixxx…";

  private:
    QMainWindow& window_;
    LibraryHost& library_;
    QMenu* menu_;
    FolderChooser chooseFolder_;
    FileChooser chooseFile_;
};

} // namespace padloom
