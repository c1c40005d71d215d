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
    // The header's length, where the container has one (WAV, FLAC, MP3 with an Xing frame);
    // otherwise FFmpeg reads packets to estimate it, which costs most of a scan's time.
    auto headerSeconds = [&] {
        double seconds = 0;
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->duration != AV_NOPTS_VALUE && st->duration > 0)
                seconds = std::max(seconds, static_cast<double>(st->duration) * av_q2d(st->time_base));
        }
        if (seconds == 0 && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
            seconds = static_cast<double>(ctx->duration) / AV_TIME_BASE;
        return seconds;
    };
    double duration = headerSeconds();
    if (duration == 0) {
        avformat_find_stream_info(ctx, nullptr);
        duration = headerSeconds();
    }
    bool audio = false;
    std::vector<std::pair<std::string, std::string>> items;
    collect(ctx->metadata, items);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        audio = true;
        collect(ctx->streams[i]->metadata, items);
    }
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
