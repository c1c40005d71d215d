#pragma once

#include "tracks/LoadedTrack.h"

namespace padloom {

/// The two built-in tracks on the decks at start, synthesized in code at 44100 Hz with exact
/// beat grids. Deterministic: every build of a demo gives the same samples.
namespace DemoTracks {

/// A demo ready to install: samples, analysis and texts.
using Demo = LoadedTrack;

/// "Night Drive": a 124 BPM house loop of 40 bars.
Demo nightDrive();
/// "Scratch Tool": a 126 BPM breakbeat of 36 bars with vocal "ah" shots.
Demo scratchTool();

} // namespace DemoTracks
} // namespace padloom
