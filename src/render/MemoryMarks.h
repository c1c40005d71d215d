#pragma once
// What a track remembers, drawn over its waveforms: each hot cue as a line in its colour with
// a flag carrying the slot's number, and the saved loops as bars along the bottom edge. The
// lane and the overview draw them alike, at their own scale.

#include "core/Deck.h"
#include "core/Geometry.h"

#include <QPainter>

#include <functional>

namespace padloom::MemoryMarks {

/// Draws deck `D`'s hot cues and saved loops over `area`, where track time t lies at x = X(t);
/// the flags are `flag` points square. Marks whose line lies outside [minX, maxX] are left out.
void draw(QPainter& p, const Deck& D, const Rect& area, const std::function<double(double)>& X, double flag,
          double minX, double maxX);

/// The colour a stored 0xRRGGBB hot cue colour is drawn in.
QColor colour(std::uint32_t rgb);

} // namespace padloom::MemoryMarks
