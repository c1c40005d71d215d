#pragma once

#include "record/RecordingFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace padloom {

/// One recording file being encoded through libsndfile on a descriptor of ours. Disk space is
/// reserved ahead of the encoder, so a full disk is noticed while there is still room to
/// finish the file properly (the last frames and the final header). FLAC frames reach the
/// file as each one is encoded; a WAV header is brought up to date on every `sync`; either
/// way a killed program leaves a file that plays up to the last sync. writer thread only
class EncodedFile {
public:
    /// Starts encoding into `fd` (taken over: closed by the destructor) at `rate` Hz, stereo,
    /// tagged with the title and `date`. Empty with `error` set when libsndfile refuses.
    static std::unique_ptr<EncodedFile> open(int fd, RecordingFormat format, double rate,
                                             const std::string& date, std::string& error);
    ~EncodedFile();
    EncodedFile(const EncodedFile&) = delete;
    EncodedFile& operator=(const EncodedFile&) = delete;

    /// Encodes `frames` interleaved stereo frames; false when the file took fewer (see `error`).
    bool write(const float* stereo, std::size_t frames);
    /// Brings the header up to date (WAV) and asks the system to write the file out.
    void sync();
    /// Finishes the file: the last frames, the final header, the tags at the end (WAV); then
    /// gives back the space reserved beyond its end. Returns false with `error` set if the
    /// finish failed; the file is then valid up to its last whole frame.
    bool finish();

    /// The disk will not take much more: reserving the next stretch failed. Finish now.
    bool full() const { return full_; }
    /// The last error of the file system or the encoder, e.g. "No space left on device".
    const std::string& error() const { return error_; }
    /// Bytes the file holds so far.
    std::uint64_t bytes() const { return size_; }
    /// Frames encoded so far.
    std::uint64_t frames() const { return frames_; }
    /// The descriptor, for checks on the file (still linked, its size).
    int fd() const { return fd_; }

    // libsndfile's virtual I/O; public for its C callbacks.
    std::int64_t ioSize() const { return static_cast<std::int64_t>(size_); }
    std::int64_t ioSeek(std::int64_t offset, int whence);
    std::int64_t ioRead(void* to, std::int64_t count);
    std::int64_t ioWrite(const void* from, std::int64_t count);
    std::int64_t ioTell() const { return static_cast<std::int64_t>(pos_); }

private:
    EncodedFile(int fd, RecordingFormat format);
    void reserve(std::uint64_t end);

    int fd_;
    RecordingFormat format_;
    void* sndfile_ = nullptr; // SNDFILE*
    std::uint64_t pos_ = 0, size_ = 0, reserved_ = 0, frames_ = 0;
    bool full_ = false, reserveUnsupported_ = false, finished_ = false, writeFailed_ = false;
    std::string error_;
    std::vector<int> ints_; // the batch converted, reused
};

} // namespace padloom
