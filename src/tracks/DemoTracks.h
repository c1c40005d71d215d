#pragma once

#include "tracks/LoadedTrack.h"

namespace padloom::DemoTracks {

using Demo = LoadedTrack;

/// "Night Drive", the 124 BPM house loop on deck 1.
Demo nightDrive();
/// "Scratch Tool", the 126 BPM breakbeat on deck 2.
Demo scratchTool();

} // namespace padloom::DemoTracks
