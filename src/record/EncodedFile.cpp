#include "record/EncodedFile.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace padloom {
namespace {

// Space reserved ahead of the encoder. The headroom covers the largest batch the writer hands
// over after the reservation first fails plus what finishing adds (a partial FLAC frame, a
// WAV's tags): well under 1 MiB. Reserving in 4 MiB steps keeps the calls rare.
constexpr std::uint64_t kHeadroomBytes = 1u << 20;
constexpr std::uint64_t kReserveStepBytes = 4u << 20;

EncodedFile* self(void* user) { return static_cast<EncodedFile*>(user); }

sf_count_t vioLength(void* user) { return self(user)->ioSize(); }
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) { return self(user)->ioSeek(offset, whence); }
sf_count_t vioRead(void* to, sf_count_t count, void* user) { return self(user)->ioRead(to, count); }
sf_count_t vioWrite(const void* from, sf_count_t count, void* user) { return self(user)->ioWrite(from, count); }
sf_count_t vioTell(void* user) { return self(user)->ioTell(); }

SNDFILE* handle(void* p) { return static_cast<SNDFILE*>(p); }

} // namespace

EncodedFile::EncodedFile(int fd, RecordingFormat format) : fd_(fd), format_(format) {}

std::unique_ptr<EncodedFile> EncodedFile::open(int fd, RecordingFormat format, double rate,
                                               const std::string& date, std::string& error) {
    std::unique_ptr<EncodedFile> file(new EncodedFile(fd, format));
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = (format.container == RecordingFormat::Container::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                  (format.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    static SF_VIRTUAL_IO io{vioLength, vioSeek, vioRead, vioWrite, vioTell};
    file->reserve(kHeadroomBytes);
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, file.get());
    if (!sf) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    file->sndfile_ = sf;
    // Tags go in before the first frame: FLAC writes its comments at the start.
    sf_set_string(sf, SF_STR_TITLE, "Padloom mix");
    sf_set_string(sf, SF_STR_DATE, date.c_str());
    sf_set_string(sf, SF_STR_SOFTWARE, "Padloom");
    return file;
}

EncodedFile::~EncodedFile() {
    if (!finished_) finish();
    if (fd_ >= 0) ::close(fd_);
}

void EncodedFile::reserve(std::uint64_t end) {
    if (reserveUnsupported_ || end <= reserved_) return;
    const std::uint64_t target = end + kReserveStepBytes;
    // KEEP_SIZE: the blocks are the file's, but its length stays what was written.
    const int rc = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                               static_cast<off_t>(target - reserved_));
    if (rc == 0) {
        reserved_ = target;
    } else if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reserveUnsupported_ = true; // the writes themselves will report a full disk
    } else {
        full_ = true;
        error_ = std::strerror(errno);
    }
}

std::int64_t EncodedFile::ioSeek(std::int64_t offset, int whence) {
    std::int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<std::int64_t>(pos_);
    if (whence == SEEK_END) to += static_cast<std::int64_t>(size_);
    if (to < 0) return -1;
    pos_ = static_cast<std::uint64_t>(to);
    return to;
}

std::int64_t EncodedFile::ioRead(void* to, std::int64_t count) {
    const ssize_t n = ::pread(fd_, to, static_cast<std::size_t>(count), static_cast<off_t>(pos_));
    if (n < 0) return 0;
    pos_ += static_cast<std::uint64_t>(n);
    return n;
}

std::int64_t EncodedFile::ioWrite(const void* from, std::int64_t count) {
    const auto want = static_cast<std::uint64_t>(count);
    if (!full_ && pos_ + want + kHeadroomBytes > reserved_) reserve(pos_ + want + kHeadroomBytes);
    const std::uint64_t sizeBefore = size_;
    std::uint64_t done = 0;
    const char* bytes = static_cast<const char*>(from);
    while (done < want) {
        const ssize_t n = ::pwrite(fd_, bytes + done, static_cast<std::size_t>(want - done),
                                   static_cast<off_t>(pos_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "the file took no more";
            // A write cut short would leave half an encoded frame at the end: take it back, so
            // the file ends on the last whole one.
            if (pos_ + done > sizeBefore) {
                if (::ftruncate(fd_, static_cast<off_t>(std::max(sizeBefore, pos_)))) {}
                size_ = std::max(sizeBefore, pos_);
            }
            full_ = true;
            writeFailed_ = true;
            return 0;
        }
        done += static_cast<std::uint64_t>(n);
    }
    pos_ += want;
    size_ = std::max(size_, pos_);
    return count;
}

bool EncodedFile::write(const float* stereo, std::size_t frames) {
    if (!sndfile_ || finished_) return false;
    // The conversion to integers is ours, the same for every container and depth: full scale
    // is 2^(bits−1), as decoders divide by, rounded to nearest and clamped to the range.
    // libsndfile takes the integers left-aligned in 32 bits.
    const double full = std::ldexp(1.0, format_.bits - 1);
    const int shift = 32 - format_.bits;
    const auto low = static_cast<std::int64_t>(-full), high = static_cast<std::int64_t>(full) - 1;
    if (ints_.size() < 2 * frames) ints_.resize(2 * frames);
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        const std::int64_t v = std::clamp<std::int64_t>(std::llrint(static_cast<double>(stereo[i]) * full), low, high);
        ints_[i] = static_cast<int>(static_cast<std::uint32_t>(v) << shift);
    }
    const sf_count_t n = sf_writef_int(handle(sndfile_), ints_.data(), static_cast<sf_count_t>(frames));
    if (n > 0) frames_ += static_cast<std::uint64_t>(n);
    if (n != static_cast<sf_count_t>(frames)) {
        if (error_.empty()) error_ = sf_strerror(handle(sndfile_));
        return false;
    }
    return true;
}

void EncodedFile::sync() {
    if (!sndfile_ || finished_) return;
    if (format_.container == RecordingFormat::Container::wav)
        sf_command(handle(sndfile_), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    ::fdatasync(fd_);
}

bool EncodedFile::finish() {
    if (finished_) return !writeFailed_;
    finished_ = true;
    bool ok = true;
    if (sndfile_) ok = sf_close(handle(sndfile_)) == 0;
    sndfile_ = nullptr;
    // Give back what was reserved beyond the end.
    if (reserved_ > size_)
        if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                        static_cast<off_t>(reserved_ - size_))) {}
    ::fdatasync(fd_);
    return ok && !writeFailed_;
}

} // namespace padloom
