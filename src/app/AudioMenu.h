#pragma once

#include "core/AppModel.h"
#include "output/AudioEngine.h"

#include <memory>
#include <string>

class QMainWindow;
class QMenu;

namespace padloom {

/// The "Audio" menu: where the headphone mix plays. Its first line says where it plays now
/// (or why not); then "None", "Split", and the outputs the server has when the menu opens, so
/// that it follows what was plugged in or taken away. A chosen output that is not there now
/// stays listed, marked so. The choice goes to the model, which keeps it in the settings.
/// main thread only
class AudioMenu {
  public:
    AudioMenu(QMainWindow& window, std::shared_ptr<AppModel> model, AudioEngine& engine);
    /// Rebuilds the menu from the engine's state and the server's outputs now.
    void refresh();
    QMenu* menu() const { return menu_; }

    /// The first line: "Headphones: " and where they play, or why they do not.
    static std::string statusLine(const HeadphoneTarget& chosen, const HeadphoneTarget& playing,
                                  const std::string& problem);

    static constexpr const char* kTitle = "Audio";
    static constexpr const char* kNone = "Headphones: None";
    static constexpr const char* kSplit = "Headphones: Split (Master Left, Headphones Right)";
    static constexpr const char* kMissing = " (not there now)";

  private:
    QMenu* menu_;
    std::shared_ptr<AppModel> model_;
    AudioEngine& engine_;
};

} // namespace padloom
