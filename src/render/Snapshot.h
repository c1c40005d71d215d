#pragma once

#include "core/ViewState.h"

#include <QImage>

#include <string>
#include <vector>

namespace padloom {
class AppModel;
struct LiveInputs;
} // namespace padloom

namespace padloom::Snapshot {

/// Draws the surface of `model` offscreen, `width` × `height` points at `scale` pixels per
/// point and frame time `time`: the picture a window of that size shows at that device pixel
/// ratio, with `view` as the window's own flags. Advances the model's frame as a window does.
/// main thread only
QImage render(AppModel& model, double width, double height, double time, double scale,
              const LiveInputs* inputs, const ViewState& view = {});

/// Renders the controller surface once, without a window or audio output, and writes it as a
/// PNG to `path`; `padMode` is false for "--mouse". `args` are the process arguments, read
/// for the picture's options. Returns the process exit status (0, or 1 after writing the
/// failure text to standard error). main thread only; creates the Qt application it needs.
int write(const std::string& path, bool padMode, const std::vector<std::string>& args);

/// The frame time handed to the surface view for the picture (1000.3 unless a Teach pose
/// replaced it).
double time();

} // namespace padloom::Snapshot
