#pragma once

#include "tracks/LoadedTrack.h"

namespace padloom::DemoTracks {

/// A demo ready to install: samples, analysis and texts. The two built-in tracks are
/// synthesized in code at 44100 Hz with exact beat grids; every build gives the same samples.
using Demo = LoadedTrack;

/// "Night Drive": a 124 BPM house loop of 40 bars.
Demo nightDrive();
/// "Scratch Tool": a 126 BPM breakbeat of 36 bars with vocal "ah" shots.
Demo scratchTool();

} // namespace padloom::DemoTracks
