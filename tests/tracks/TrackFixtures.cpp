// Fixtures for the track tests: temporary folders, files made with the ffmpeg program, reference decodes.
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>

namespace padloom::test {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::vector<std::uint8_t> wavHeader(int format, int channels, int rate, int bits,
                                    std::uint32_t dataBytes) {
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, static_cast<std::uint16_t>(format));
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(rate));
    put32(out, static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(out, static_cast<std::uint16_t>(channels * bits / 8));
    put16(out, static_cast<std::uint16_t>(bits));
    putTag(out, "data");
    put32(out, dataBytes);
    return out;
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "padloom-tracks-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int runShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string captureShell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> chunk;
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    pclose(pipe);
    return out;
}

std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

void ffmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    ASSERT_EQ(runShell(command), 0) << command;
}

double announcedDuration(const std::filesystem::path& file) {
    const std::string out = captureShell(
        "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + quoted(file));
    return std::strtod(out.c_str(), nullptr);
}

void writeWav16(const std::filesystem::path& file, int channels, int rate,
                const std::vector<std::int16_t>& interleaved,
                const std::vector<std::pair<std::string, std::string>>& info) {
    auto out = wavHeader(1, channels, rate, 16, static_cast<std::uint32_t>(interleaved.size() * 2));
    for (std::int16_t v : interleaved) put16(out, static_cast<std::uint16_t>(v));
    if (!info.empty()) {
        std::vector<std::uint8_t> list;
        putTag(list, "INFO");
        for (const auto& [id, text] : info) {
            putTag(list, id.c_str());
            const auto size = static_cast<std::uint32_t>(text.size() + 1);
            put32(list, size);
            for (char ch : text) list.push_back(static_cast<std::uint8_t>(ch));
            list.push_back(0);
            if (size % 2) list.push_back(0);
        }
        putTag(out, "LIST");
        put32(out, static_cast<std::uint32_t>(list.size()));
        for (std::uint8_t byte : list) out.push_back(byte);
        const auto riffSize = static_cast<std::uint32_t>(out.size() - 8);
        for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<std::uint8_t>(riffSize >> (8 * b));
    }
    writeBytes(file, out);
}

void writeWavFloat(const std::filesystem::path& file, int channels, int rate,
                   const std::vector<float>& interleaved) {
    auto out = wavHeader(3, channels, rate, 32, static_cast<std::uint32_t>(interleaved.size() * 4));
    for (float v : interleaved) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        put32(out, bits);
    }
    writeBytes(file, out);
}

void writeLyingWav(const std::filesystem::path& file, std::uint32_t claimedBytes,
                   std::size_t actualBytes) {
    auto out = wavHeader(1, 2, 44100, 16, claimedBytes);
    for (std::size_t i = 0; i < actualBytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    writeBytes(file, out);
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t referenceFrameCount(const std::filesystem::path& file) {
    const std::string out = captureShell("ffmpeg -nostdin -v quiet -i " + quoted(file) +
                                         " -map 0:a:0 -ac 1 -f f32le - | wc -c");
    return std::stoll(out) / 4;
}

} // namespace padloom::test
