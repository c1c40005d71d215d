#include "record/RecordingName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace padloom {
namespace {

// Copies tried before giving up: a name taken this often means something else is wrong.
constexpr int kMaxCopies = 1000;

} // namespace

std::string recordingFileName(const std::tm& when, const std::string& extension, int copy) {
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "Padloom %Y-%m-%d %H-%M-%S", &when);
    std::string name = stamp;
    if (copy > 1) name += " (" + std::to_string(copy) + ")";
    return name + "." + extension;
}

CreatedFile createRecordingFile(const std::filesystem::path& folder, const std::tm& when,
                                const std::string& extension) {
    CreatedFile out;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        out.error = made.message();
        out.path = folder;
        return out;
    }
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        out.path = folder / recordingFileName(when, extension, copy);
        // O_EXCL: an existing file is never opened, let alone overwritten.
        out.fd = ::open(out.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out.fd >= 0) return out;
        if (errno != EEXIST) {
            out.error = std::strerror(errno);
            return out;
        }
    }
    out.error = "every name is taken";
    return out;
}

} // namespace padloom
