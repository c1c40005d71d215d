#pragma once

#include "core/AppModel.h"

#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace padloom {

class RootView;

/// For window tests only: holds the main window still on a known picture so that a capture
/// of the real window can be compared pixel by pixel with the offscreen drawing of the same
/// model. Chosen by the environment variable PADLOOM_TEST_POSE ("idle", "playing" or
/// "teach"); the model then runs without audio output (positions stay where they are put)
/// and every frame is drawn at the same frame time. Once both demo decks are in and the
/// pose has been painted, the offscreen drawing of the same model at the window's size and
/// device pixel ratio is written to the PNG named by PADLOOM_TEST_OFFSCREEN, and a line
/// "pose ready X Y W H DPR" (the drawn view's position and size inside its top-level window,
/// in points, and the device pixel ratio) is printed. A resize repeats this. main thread only
class FrozenPose {
  public:
    enum class Pose { idle, playing, teach };

    /// The pose the environment asks for, if any.
    static std::optional<Pose> fromEnvironment();

    /// Starts watching `model` drawn by `root`; the caller keeps both alive.
    FrozenPose(Pose pose, std::shared_ptr<AppModel> model, RootView& root, std::FILE* out);

    /// Puts `model` (both decks loaded) into `pose`.
    static void stage(AppModel& model, Pose pose);

    static constexpr const char* kVariable = "PADLOOM_TEST_POSE";
    static constexpr const char* kOffscreenVariable = "PADLOOM_TEST_OFFSCREEN";
    /// The frame time of every frame, seconds since 2001.
    static constexpr double kFrameTime = 1000.3;

  private:
    void check();

    Pose pose_;
    std::shared_ptr<AppModel> model_;
    RootView& root_;
    std::FILE* out_;
    std::string offscreenPath_;
    QTimer timer_;
    bool staged_ = false;
    int paintsAtStage_ = 0;
    std::string pending_; // the geometry being painted
    std::string written_; // the geometry last reported
};

} // namespace padloom
