#pragma once

#include <stdexcept>

namespace padloom {

/// A file that opened but gave no usable audio. what() is the text shown for it.
class TrackLoadError : public std::runtime_error {
public:
    enum class Kind { empty, unreadable };

    /// Error of the given kind with its fixed description.
    explicit TrackLoadError(Kind kind) : std::runtime_error(description(kind)), kind_(kind) {}
    /// Which of the two failures this is.
    Kind kind() const { return kind_; }
    /// The fixed description text of a kind.
    static const char* description(Kind kind) {
        return kind == Kind::empty ? "The file contains no audio."
                                   : "The file could not be decoded.";
    }

private:
    Kind kind_;
};

/// A file whose decoded samples would take more of the machine's memory than a track may.
class TrackTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    /// The text for memory that ran out while loading.
    static constexpr const char* kNoMemory = "There was not enough memory to load the file.";
};

/// A path that names a pipe, socket or device: reading one could wait forever for a writer.
class NotAFileError : public std::runtime_error {
public:
    NotAFileError()
        : std::runtime_error("It is not a file but a pipe, a socket or a device, which cannot be loaded.") {}
};

/// A load given up because a newer one replaced it (nothing to show for it).
class LoadCancelled : public std::runtime_error {
public:
    LoadCancelled() : std::runtime_error("The load was replaced by another.") {}
};

/// A failure reported by the decoding library (opening, reading); what() is its own message.
class DecoderError : public std::runtime_error {
public:
    /// Error with the library's message and its error code.
    DecoderError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    /// The library's error code (negative).
    int code() const { return code_; }

private:
    int code_;
};

} // namespace padloom
