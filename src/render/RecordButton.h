#pragma once

#include "core/AppModel.h"

#include <QPainter>

#include <string>

namespace padloom {

/// The record button: "Rec" with its key while idle; the elapsed time and the file's size
/// while recording; "nothing to record" in controller mode, where the master is silent.
namespace RecordButton {

/// The button's words for the model's state, e.g. "1:02:03 · 412.5 MB", in the longest form
/// that fits `width` points of button (the elapsed time alone at the least).
std::string label(const AppModel& m, double width = 1e9);
/// Draws the button in `box` (opaque: it paints its whole box).
void draw(QPainter& p, const Rect& box, const AppModel& m);
/// Elapsed time as the button shows it: M:SS below an hour, H:MM:SS from then on.
std::string elapsed(double seconds);
/// A size as the button shows it: kB below a megabyte, MB with one decimal up to 10 GB.
std::string size(std::uint64_t bytes);

} // namespace RecordButton
} // namespace padloom
