/*
 * Gives the library's tests throwaway folders and real audio files. TempFolder makes a uniquely
 * named folder under the system's temporary folder and removes it, with everything in it, when
 * destroyed. writeWav builds a complete 16-bit stereo PCM WAV that holds a sine tone and a
 * LIST/INFO chunk with a title and an artist. openStore opens a LibraryStore on a database file.
 */
#pragma once
// Small real files and fresh folders for the library's tests.

#include "library/LibraryStore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace padloom::test {

/// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place to make a new name, so the pattern must be
        // a writable string passed through data().
        std::string pattern = (std::filesystem::temp_directory_path() / "padloom-library-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

namespace detail {
inline void put32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
inline void put16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
// A chunk body is the text plus a closing NUL, padded to an even length; "Kept" gives 5 bytes,
// padded to 6, and the size field holds 6.
inline void chunk(std::ofstream& out, const char* id, const std::string& text) {
    std::string body = text + '\0';
    if (body.size() % 2) body += '\0';
    out.write(id, 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
}
} // namespace detail

/// Writes a 16-bit stereo WAV of `seconds` of a `hz` tone with title and artist in its INFO
/// chunk (which FFmpeg reads as "title" and "artist").
inline void writeWav(const std::filesystem::path& file, double seconds, const std::string& title,
                     const std::string& artist, double hz = 440, int rate = 44100) {
    std::filesystem::create_directories(file.parent_path());
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string info;
    {
        // The INFO sub-chunks go to a side file and are read back to learn their bytes and length,
        // because the RIFF and LIST headers written first need that length; the side file is then
        // removed.
        std::ofstream tmp(file.string() + ".info", std::ios::binary);
        detail::chunk(tmp, "INAM", title);
        detail::chunk(tmp, "IART", artist);
    }
    {
        std::ifstream in(file.string() + ".info", std::ios::binary);
        info.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(file.string() + ".info");
    std::ofstream out(file, std::ios::binary);
    const std::uint32_t dataBytes = frames * 4;
    const std::uint32_t listBytes = 4 + static_cast<std::uint32_t>(info.size());
    out.write("RIFF", 4);
    // The RIFF size covers "WAVE" (4), the fmt chunk with its header (8 + 16), the LIST chunk (8 +
    // listBytes, which already counts the "INFO" tag) and the data chunk (8 + dataBytes, four
    // bytes per frame).
    detail::put32(out, 4 + (8 + 16) + (8 + listBytes) + (8 + dataBytes));
    out.write("WAVEfmt ", 8);
    detail::put32(out, 16);
    // The fmt body: format 1 (PCM), 2 channels, the rate, bytes per second (rate × 4), bytes per
    // frame (4) and 16 bits per sample.
    detail::put16(out, 1);
    detail::put16(out, 2);
    detail::put32(out, static_cast<std::uint32_t>(rate));
    detail::put32(out, static_cast<std::uint32_t>(rate * 4));
    detail::put16(out, 4);
    detail::put16(out, 16);
    out.write("LIST", 4);
    detail::put32(out, listBytes);
    out.write("INFO", 4);
    out.write(info.data(), static_cast<std::streamsize>(info.size()));
    out.write("data", 4);
    detail::put32(out, dataBytes);
    std::vector<std::int16_t> block(2 * 4096);
    // Samples are made in blocks of up to 4096 frames, the last block shorter; both channels get
    // the same value, a sine of amplitude 12000 taken at the frame's index across all blocks.
    for (std::uint32_t f = 0; f < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(4096, frames - f);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * (f + i) / rate));
            block[2 * i] = block[2 * i + 1] = v;
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 4));
        f += n;
    }
}

/// Opens (or makes) the library at `file` for a test.
inline library::LibraryStore openStore(const std::filesystem::path& file, int busyMillis = 2000) {
    return library::LibraryStore(library::openLibraryDatabase(file, busyMillis));
}

} // namespace padloom::test
