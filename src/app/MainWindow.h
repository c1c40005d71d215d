#pragma once

#include "app/RootView.h"
#include "core/AppModel.h"

#include <QMainWindow>

#include <memory>

namespace padloom {

/// The main window "Padloom": the drawn surface with its input view, and the "DJ Software"
/// menu that installs mapping files for other DJ programs. main thread only
class RecordingController;

class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(std::shared_ptr<AppModel> model);

    /// The window's content.
    RootView& root() { return *root_; }
    /// Adds recording to the File menu: start or stop, and the format.
    void addRecordingMenu(RecordingController& recording);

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
    void alignMenuBar();
    void placeOnScreen();
    void rememberPlace();
    void leastContent();

    std::shared_ptr<AppModel> model_;
    RootView* root_;
    QMenu* fileMenu_ = nullptr;
    QAction* quit_ = nullptr;
    bool watchingScreen_ = false;
};

} // namespace padloom
