#pragma once

#include "app/RootView.h"
#include "core/AppModel.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

namespace padloom {

class RecentTracks;
class RecordingController;

/// The main window "Padloom": the drawn surface with its input view; the File menu (open a
/// track on either deck, recent tracks), the "DJ Software" menu that installs mapping files
/// for other DJ programs, and Help (the keys, getting started, About). main thread only
class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(std::shared_ptr<AppModel> model);

    /// The window's content.
    RootView& root() { return *root_; }
    /// Adds recording to the File menu: start or stop, and the format.
    void addRecordingMenu(RecordingController& recording);
    /// The tracks File › Open Recent lists and the open dialog remembers; none lists nothing.
    void setRecentTracks(RecentTracks* recent);
    /// Names the audio output in use for About Padloom (as the engine names it; empty: none).
    void setAudioApi(std::function<std::string()> audioApi) { audioApi_ = std::move(audioApi); }
    /// Chooses the folder "Save the mapping file…" saves into; the default asks with a folder
    /// dialog. An empty answer saves nothing.
    void setFolderChooser(std::function<QString(const QString& title)> chooser) {
        chooseFolder_ = std::move(chooser);
    }

    static constexpr int kDefaultWidth = 1472, kDefaultHeight = 900;
    static constexpr int kMinimumWidth = 1120, kMinimumHeight = 720;
    /// What a window manager's frame is taken to need before it tells: a title bar and borders.
    static constexpr QSize kFrameAllowance{10, 40};
    /// Where the window's size and place are kept between runs.
    static constexpr const char* kPlaceKey = "window/place";

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void fillRecentMenu(QMenu* menu);
    void alignMenuBar();
    void placeOnScreen();
    void rememberPlace();
    void leastContent();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ViewState> view_; // the window's own flags, shared with the overlay panel
    RootView* root_;
    QMenu* fileMenu_ = nullptr;
    QAction* quit_ = nullptr;
    bool watchingScreen_ = false;
    RecentTracks* recent_ = nullptr;
    std::function<std::string()> audioApi_;
    std::function<QString(const QString&)> chooseFolder_;
};

} // namespace padloom
