#include "input/InputCapabilities.h"

#include "input/HapticAbi.h"

#include <linux/input.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace padloom {

namespace {

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::optional<std::vector<bool>> InputCapabilities::parseBitmap(std::string_view text,
                                                                unsigned wordBits) {
    std::vector<unsigned long long> words; // most significant first
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t'))
            ++i;
        if (i == text.size()) break;
        const std::size_t begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t')
            ++i;
        unsigned long long w = 0;
        const auto [end, err] = std::from_chars(text.data() + begin, text.data() + i, w, 16);
        if (err != std::errc{} || end != text.data() + i) return std::nullopt;
        if (wordBits < 64 && (w >> wordBits) != 0) return std::nullopt;
        words.push_back(w);
    }
    if (words.empty()) return std::nullopt;
    std::vector<bool> bits(words.size() * wordBits, false);
    for (std::size_t k = 0; k < words.size(); ++k) {
        const unsigned long long w = words[words.size() - 1 - k];
        for (unsigned b = 0; b < wordBits && b < 64; ++b) {
            if ((w >> b) & 1ULL) bits[k * wordBits + b] = true;
        }
    }
    return bits;
}

std::optional<InputCapabilities> InputCapabilities::read(const std::filesystem::path& folder) {
    InputCapabilities caps;
    const auto capsDir = folder / "capabilities";
    struct Field {
        std::filesystem::path file;
        std::vector<bool>* bits;
        bool required;
    };
    const Field fields[] = {
        {capsDir / "ev", &caps.ev, true},
        {capsDir / "key", &caps.key, false},
        {capsDir / "abs", &caps.abs, false},
        {folder / "properties", &caps.properties, false},
        {capsDir / "ff", &caps.ff, false},
    };
    for (const auto& f : fields) {
        const auto text = readText(f.file);
        if (!text) {
            if (f.required) return std::nullopt;
            continue;
        }
        auto bits = parseBitmap(*text);
        if (!bits) return std::nullopt;
        *f.bits = std::move(*bits);
    }
    return caps;
}

bool InputCapabilities::has(const std::vector<bool>& bits, unsigned code) {
    return code < bits.size() && bits[code];
}

bool InputCapabilities::hasHapticActuator() const {
    return has(properties, HapticAbi::kHapticTouchpadProperty) && has(ev, EV_FF) &&
           has(ff, HapticAbi::kHapticEffect);
}

bool InputCapabilities::hasTypingKeys() const {
    // KEY_1 … KEY_SLASH covers the digit row and the three letter rows with their
    // punctuation; add space and enter. A touchpad declares only BTN_* codes.
    for (unsigned code = KEY_1; code <= KEY_SLASH; ++code) {
        if (has(key, code)) return true;
    }
    return has(key, KEY_SPACE) || has(key, KEY_ENTER);
}

bool InputCapabilities::looksLikeTouchpad() const {
    if (!has(ev, EV_ABS) || !has(ev, EV_KEY)) return false;
    if (hasTypingKeys()) return false;
    if (!has(abs, ABS_MT_SLOT) || !has(abs, ABS_MT_POSITION_X) || !has(abs, ABS_MT_POSITION_Y))
        return false;
    if (!has(key, BTN_TOOL_FINGER)) return false;
    if (has(key, BTN_TOOL_PEN) || has(key, BTN_STYLUS)) return false; // a tablet
    if (has(properties, INPUT_PROP_DIRECT)) return false;             // a touch screen
    return true;
}

} // namespace padloom
