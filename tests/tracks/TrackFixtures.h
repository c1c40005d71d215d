#pragma once
// Temporary folders and audio files made on the spot: WAV bytes written by hand, everything
// else by the ffmpeg command's encoders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace padloom::test {

/// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    /// Path of a file name inside the folder.
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// Runs a shell command; returns its exit status.
int runShell(const std::string& command);
/// Runs a shell command and returns its standard output.
std::string captureShell(const std::string& command);
/// Quotes a path for the shell.
std::string quoted(const std::filesystem::path& path);

/// Runs `ffmpeg -y <args>` quietly; fails the calling test when it fails.
void ffmpeg(const std::string& args);
/// The duration in seconds that FFmpeg announces for a file before decoding it.
double announcedDuration(const std::filesystem::path& file);

/// Frames the ffmpeg command itself decodes from the file's first audio stream.
std::int64_t referenceFrameCount(const std::filesystem::path& file);

/// Interleaved 16-bit PCM WAV of the given samples (one value per channel per frame), with
/// optional LIST/INFO items (four-letter id, text) such as {"INAM", "title"}.
void writeWav16(const std::filesystem::path& file, int channels, int rate,
                const std::vector<std::int16_t>& interleaved,
                const std::vector<std::pair<std::string, std::string>>& info = {});
/// Interleaved 32-bit float WAV.
void writeWavFloat(const std::filesystem::path& file, int channels, int rate,
                   const std::vector<float>& interleaved);
/// A WAV header whose data chunk claims `claimedBytes` but holds only `actualBytes`.
void writeLyingWav(const std::filesystem::path& file, std::uint32_t claimedBytes,
                   std::size_t actualBytes);
/// Writes raw bytes.
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
/// Reads a whole file.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

} // namespace padloom::test
