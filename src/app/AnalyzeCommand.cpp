#include "app/AnalyzeCommand.h"

#include "tracks/TrackLoader.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>

namespace padloom {
namespace {

// A 32-bit value printed with its own shortest digits (0.8, not 0.800000011920929).
double shortest(float v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

// Length of the well-formed UTF-8 sequence at the start of `s` (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF); 0 when it is not one.
std::size_t utf8Sequence(std::string_view s) {
    const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range allowed for the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (s.size() < n || byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return n;
}

} // namespace

std::string escapeNonUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (const std::size_t n = utf8Sequence(text)) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(text.front());
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
        text.remove_prefix(1);
    }
    return out;
}

namespace {

nlohmann::ordered_json describe(const char* file) {
    nlohmann::ordered_json line;
    line["file"] = escapeNonUtf8(file);
    try {
        const LoadedTrack track = TrackLoader::load(file);
        line["title"] = escapeNonUtf8(track.title);
        line["artist"] = escapeNonUtf8(track.artist);
        line["sampleRate"] = track.buffer->sampleRate;
        line["frames"] = track.buffer->frames();
        line["duration"] = track.wave->duration;
        line["bpm"] = track.wave->bpm ? nlohmann::ordered_json(*track.wave->bpm) : nullptr;
        line["firstBeat"] = track.wave->firstBeat;
        line["gain"] = shortest(track.wave->gain);
        if (!track.notice.empty()) line["warning"] = track.notice;
    } catch (const std::exception& e) {
        line["error"] = escapeNonUtf8(e.what());
    }
    return line;
}

} // namespace

int runAnalyzeCommand(int fileCount, char** files, std::ostream& out) {
    int status = 0;
    bool optionsEnded = false;
    for (int i = 0; i < fileCount; ++i) {
        // The first "--" ends the options, as everywhere: after it "-name" is a file.
        if (!optionsEnded && std::string_view(files[i]) == "--") {
            optionsEnded = true;
            continue;
        }
        const auto line = describe(files[i]);
        if (line.contains("error")) status = 1;
        // Every string is valid UTF-8 by now; the handler only guards an error text.
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
            << std::flush;
    }
    return status;
}

} // namespace padloom
