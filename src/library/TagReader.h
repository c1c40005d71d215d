#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace padloom::library {

/// The tags the library lists, read with FFmpeg's demuxers (no decoding).
struct FileTags {
    std::string title;  ///< the file name without extension when untagged
    std::string artist;
    std::string album;
    std::string genre;
    std::string key;    ///< "initialkey"/"key" tag, as written
    double duration = 0;
    std::optional<double> bpm; ///< "bpm"/"TBPM" tag when it holds a plausible tempo
};

/// Reads `file`'s tags; nothing when FFmpeg cannot open it as media or it has no sound (then
/// `noAudio`, when given, is set: a cover picture is no broken track).
std::optional<FileTags> readTags(const std::filesystem::path& file, bool* noAudio = nullptr);

} // namespace padloom::library
