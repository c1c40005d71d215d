#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace padloom {

/// "--analyze FILE...": decodes and analyses each file and prints one JSON object per line
/// (the track's figures, or the file and its error). Needs no display and no audio.
/// Returns the exit status: 0 when every file loaded, 1 otherwise.
/// A first "--" among the files ends the options and is not a file.
int runAnalyzeCommand(int fileCount, char** files, std::ostream& out);

/// `text` with every byte that is not part of well-formed UTF-8 written as "\xHH" (lower-case
/// hex), so a file name in another encoding stays readable and tellable apart in the JSON.
std::string escapeNonUtf8(std::string_view text);

} // namespace padloom
