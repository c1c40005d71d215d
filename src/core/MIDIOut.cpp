#include "core/MIDIOut.h"

#include <algorithm>
#include <cmath>

namespace padloom {

bool MIDIOut::send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    if (onSend) onSend({status, d1, d2});
    if (!port_ || !port_->send(status, d1, d2)) return false;
    if (onSent) onSent();
    return true;
}

void MIDIOut::position(int channel, std::uint8_t number, double value, bool fine) {
    const double v = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0);
    const auto status = static_cast<std::uint8_t>(0xB0 | (channel & 0x0F));
    if (!fine) {
        const auto r7 = static_cast<int>(std::round(v * 127.0));
        send(status, number & 0x7F, static_cast<std::uint8_t>(r7 & 0x7F));
        return;
    }
    const auto w = static_cast<int>(std::round(v * 16383.0));
    send(status, number & 0x7F, static_cast<std::uint8_t>((w >> 7) & 0x7F));
    send(status, static_cast<std::uint8_t>((number + 32) & 0x7F), static_cast<std::uint8_t>(w & 0x7F));
}

} // namespace padloom
