#include "tracks/TrackLoader.h"

#include "tracks/FfmpegSource.h"
#include "tracks/MemoryBudget.h"
#include "tracks/ProgressiveDecode.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackTags.h"

#include <string>
#include <system_error>
#include <utility>

namespace padloom::TrackLoader {
namespace {

using TagItems = FfmpegSource::TagItems;

// Decodes the best audio stream of an opened source; `tags` receives the container's and
// then the stream's metadata items, in that order; with `wave`, the analysis runs beside.
TrackBufferPtr decodeSource(FfmpegSource& source, TagItems* tags, WaveformPtr* wave = nullptr, int pieces = 0,
                            const LoadProgress* progress = nullptr, ProgressiveDecode::Playable playable = {},
                            DecodeReport* report = nullptr) {
    source.chooseStream(tags);
    ProgressiveDecode decode(source, pieces, wave != nullptr, progress, std::move(playable));
    TrackBufferPtr buffer = decode.run(wave);
    if (report) *report = decode.report();
    return buffer;
}

TrackBufferPtr decodeFile(const std::filesystem::path& file, TagItems* tags, WaveformPtr* wave = nullptr,
                          int pieces = 0, const LoadProgress* progress = nullptr,
                          ProgressiveDecode::Playable playable = {}, DecodeReport* report = nullptr) {
    FfmpegSource source = FfmpegSource::openFile(file);
    try {
        return decodeSource(source, tags, wave, pieces, progress, std::move(playable), report);
    } catch (const std::bad_alloc&) {
        throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
    } catch (const std::system_error& e) {
        // A decoding thread that could not start: no memory left for its stack.
        if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
            throw TrackTooLargeError(TrackTooLargeError::kNoMemory);
        throw;
    }
}

} // namespace

TrackBufferPtr decode(const std::filesystem::path& file, int segments, DecodeReport* report) {
    return decodeFile(file, nullptr, nullptr, segments, nullptr, {}, report);
}

TrackBufferPtr decodeBytes(std::span<const std::uint8_t> bytes) {
    FfmpegSource source = FfmpegSource::openBytes(bytes);
    return decodeSource(source, nullptr);
}

LoadedTrack load(const std::filesystem::path& file) { return load(file, LoadProgress{}); }

LoadedTrack load(const std::filesystem::path& file, const LoadProgress& progress) {
    TagItems items;
    WaveformPtr wave;
    // Tags are read when the input opens, so the playable track already carries its names.
    const auto playable = [&](const TrackBufferPtr& buffer, WaveformPtr partial) {
        if (!progress.playable) return;
        TrackTags tags = TrackTags::fromItems(file, items);
        progress.playable({buffer, std::move(partial), std::move(tags.title), std::move(tags.artist)});
    };
    DecodeReport report;
    TrackBufferPtr buffer = decodeFile(file, &items, &wave, 0, &progress, playable, &report);
    TrackTags tags = TrackTags::fromItems(file, items);
    std::string notice;
    if (report.damagedAfter)
        notice = "The file ended early: damaged after " + MemoryBudget::length(*report.damagedAfter, false) + ".";
    return {std::move(buffer), std::move(wave), std::move(tags.title), std::move(tags.artist), std::move(notice)};
}

bool opensExtension(std::string_view extension) { return FfmpegSource::opensExtension(extension); }

} // namespace padloom::TrackLoader
