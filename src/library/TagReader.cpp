#include "library/TagReader.h"

#include "tracks/TrackTags.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

namespace padloom::library {
namespace {

// Tempos a tag may claim; outside them the tag is taken for junk.
constexpr double kMinTagBpm = 20;
constexpr double kMaxTagBpm = 400;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

void collect(const AVDictionary* dict, std::vector<std::pair<std::string, std::string>>& items) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        items.emplace_back(e->key, e->value);
}

} // namespace

std::optional<FileTags> readTags(const std::filesystem::path& file, bool* noAudio) {
    if (noAudio) *noAudio = false;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    // Without a duration in the header (raw MP3 without an Xing frame, some Ogg files) the
    // demuxer estimates one from the streams.
    if (ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0) avformat_find_stream_info(ctx, nullptr);
    bool audio = false;
    std::vector<std::pair<std::string, std::string>> items;
    collect(ctx->metadata, items);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        audio = true;
        collect(ctx->streams[i]->metadata, items);
    }
    const double duration = ctx->duration > 0 ? static_cast<double>(ctx->duration) / AV_TIME_BASE : 0;
    avformat_close_input(&ctx);
    if (!audio) {
        if (noAudio) *noAudio = true;
        return std::nullopt;
    }

    const TrackTags names = TrackTags::fromItems(file, items);
    FileTags tags;
    tags.title = names.title;
    tags.artist = names.artist;
    tags.duration = duration;
    for (const auto& [rawKey, value] : items) {
        if (value.empty()) continue;
        const std::string key = lower(rawKey);
        if (key == "album") tags.album = value;
        else if (key == "genre") tags.genre = value;
        else if (key == "initialkey" || key == "key" || key == "tkey") tags.key = value;
        else if (key == "bpm" || key == "tbpm") {
            double bpm = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), bpm);
            if (ec == std::errc() && bpm >= kMinTagBpm && bpm <= kMaxTagBpm) tags.bpm = bpm;
        }
    }
    return tags;
}

} // namespace padloom::library
