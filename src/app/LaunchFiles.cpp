/*
 * Sorts launch arguments into a headphones value, up to kDecks track paths and ignored leftovers.
 * Other options are skipped together with the values valuesAfter counts for them, so those values
 * never become tracks; "--" ends option handling.
 */
#include "app/LaunchFiles.h"

namespace padloom::LaunchFiles {
namespace {

/// Values that follow an option of the snapshot writer: they never name a track.
std::size_t valuesAfter(const std::string& option) {
    if (option == "--size") return 2;
    if (option == "--teach-steps" || option == "--snapshot") return 1;
    return 0;
}

} // namespace

Result parse(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    Result result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A headphones option takes the next argument as its value; when it comes last it sets
        // nothing.
        if (!optionsEnded && arg == kHeadphonesOption) {
            if (i + 1 < args.size()) result.headphones = args[++i];
            continue;
        }
        if (!optionsEnded && arg.rfind(std::string(kHeadphonesOption) + "=", 0) == 0) {
            result.headphones = arg.substr(std::string(kHeadphonesOption).size() + 1);
            continue;
        }
        if (!optionsEnded && !arg.empty() && arg.front() == '-') {
            // The loop's own increment skips the option, so "--size 800 600" moves past all three.
            i += valuesAfter(arg);
            continue;
        }
        if (arg.empty()) continue;
        // Paths beyond the deck count go to ignored.
        if (result.files.size() == kDecks) {
            result.ignored.push_back(arg);
            continue;
        }
        const std::filesystem::path path(arg);
        // Relative paths join cwd, and both kinds are normalized lexically without touching the
        // file system.
        result.files.push_back(
            (path.is_absolute() ? path : cwd / path).lexically_normal().string());
    }
    return result;
}

} // namespace padloom::LaunchFiles
