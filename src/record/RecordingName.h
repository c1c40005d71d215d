#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace padloom {

/// The file name of a recording started at local time `when`: "Padloom 2026-12-17 21-04-33"
/// plus the extension; `copy` > 1 adds " (copy)" before the extension, for a name taken.
std::string recordingFileName(const std::tm& when, const std::string& extension, int copy = 1);

/// A new file created in `folder` (made first, with its parents) under the recording's name,
/// never over an existing file: the next free " (n)" is taken instead.
struct CreatedFile {
    int fd = -1;                 ///< open for reading and writing; -1 on failure
    std::filesystem::path path;  ///< where it was created
    std::string error;           ///< why it failed, e.g. "Permission denied"
};
CreatedFile createRecordingFile(const std::filesystem::path& folder, const std::tm& when,
                                const std::string& extension);

} // namespace padloom
