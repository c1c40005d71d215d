#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// The audio files named on the command line of a windowed run: the first goes onto deck 1,
/// the second onto deck 2, as DJ programs take tracks on their command line and as a file
/// manager's "Open With" passes them.
namespace LaunchFiles {

struct Result {
    /// At most two paths, made absolute, in deck order.
    std::vector<std::string> files;
    /// Arguments that name files but found no deck (a third file and beyond).
    std::vector<std::string> ignored;
    /// The value of `--headphones TARGET`, where the headphones play for this run.
    std::optional<std::string> headphones;
};

/// Picks the files out of `args` (the arguments after the program name, Qt's own options
/// already taken out). Arguments starting with "-" are options and skipped with the values
/// the snapshot options take ("--size W H", "--teach-steps N"), until "--", after which every
/// argument is a file. Relative paths are taken from `cwd`.
Result parse(const std::vector<std::string>& args, const std::filesystem::path& cwd);

inline constexpr std::size_t kDecks = 2;
/// Where the headphones play for this run: `--headphones TARGET` or `--headphones=TARGET`.
inline constexpr const char* kHeadphonesOption = "--headphones";

} // namespace LaunchFiles
} // namespace padloom
