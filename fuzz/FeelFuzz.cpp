// Feeds arbitrary bytes to the stored-feel decoder. Whatever it accepts must survive an
// encode and decode unchanged, since that is exactly what a save followed by a load does.
#include "core/Feel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto feel = padloom::Feel::decode(text);
    if (!feel) return 0;
    const auto encoded = feel->encode();
    if (!encoded) __builtin_trap(); // a decoded feel is always finite, so it must encode
    const auto again = padloom::Feel::decode(*encoded);
    if (!again || !(*again == *feel)) __builtin_trap();
    return 0;
}
