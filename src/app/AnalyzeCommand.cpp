#include "app/AnalyzeCommand.h"

#include "tracks/TrackLoader.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <ostream>

namespace padloom {
namespace {

// A 32-bit value printed with its own shortest digits (0.8, not 0.800000011920929).
double shortest(float v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

nlohmann::ordered_json describe(const char* file) {
    nlohmann::ordered_json line;
    line["file"] = file;
    try {
        const LoadedTrack track = TrackLoader::load(file);
        line["title"] = track.title;
        line["artist"] = track.artist;
        line["sampleRate"] = track.buffer->sampleRate;
        line["frames"] = track.buffer->frames();
        line["duration"] = track.wave->duration;
        line["bpm"] = track.wave->bpm ? nlohmann::ordered_json(*track.wave->bpm) : nullptr;
        line["firstBeat"] = track.wave->firstBeat;
        line["gain"] = shortest(track.wave->gain);
        if (!track.notice.empty()) line["warning"] = track.notice;
    } catch (const std::exception& e) {
        line["error"] = e.what();
    }
    return line;
}

} // namespace

int runAnalyzeCommand(int fileCount, char** files, std::ostream& out) {
    int status = 0;
    for (int i = 0; i < fileCount; ++i) {
        const auto line = describe(files[i]);
        if (line.contains("error")) status = 1;
        // File names and tags are not always valid UTF-8; such bytes become U+FFFD.
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
            << std::flush;
    }
    return status;
}

} // namespace padloom
