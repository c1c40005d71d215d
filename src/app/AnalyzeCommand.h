#pragma once

#include <iosfwd>

namespace padloom {

/// "--analyze FILE...": decodes and analyses each file and prints one JSON object per line
/// (the track's figures, or the file and its error). Needs no display and no audio.
/// Returns the exit status: 0 when every file loaded, 1 otherwise.
int runAnalyzeCommand(int fileCount, char** files, std::ostream& out);

} // namespace padloom
