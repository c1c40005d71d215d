// libFuzzer harness for the track decoder: any bytes, read from memory the way a file is
// read, must either load (and survive the analysis) or fail with an exception. A loaded
// track holds finite samples only, whatever the codec.
#include "tracks/Analyzer.h"
#include "tracks/TrackLoader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto buffer = padloom::TrackLoader::decodeBytes({data, size});
        const auto wave = padloom::Analyzer::analyze(*buffer, std::nullopt, 0);
        if (wave->count < 1 || buffer->frames() < 1) __builtin_trap();
        for (std::int64_t i = 0; i < buffer->frames(); ++i)
            if (!std::isfinite(buffer->left[i]) || !std::isfinite(buffer->right[i])) __builtin_trap();
    } catch (const std::exception&) {
        // Rejected input: the expected outcome for most mutations.
    }
    return 0;
}
