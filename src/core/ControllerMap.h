#pragma once

#include "core/ControlID.h"
#include "core/Feedback.h"

#include <cstdint>
#include <optional>

namespace padloom {

/// What each control sends in controller mode. Deck controls use the deck's channel (0 or
/// 1), the crossfader channel 2; notes go on with velocity 127 and off with 0.
namespace ControllerMap {

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kCrossfaderChannel = 2;

constexpr std::uint8_t kPlatterTouchNote = 54;
constexpr std::uint8_t kScratchJogCC = 34; ///< relative, platter moved while held
constexpr std::uint8_t kBendJogCC = 33;    ///< relative, ring or platter turned without hold

/// The note of a deck button (play 11, cue 12, sync 88, loop 20).
std::optional<std::uint8_t> buttonNote(ControlID id);
/// The note of a one-shot command (halve 18, double 19, back 16, forward 17, load 70, key
/// lock 26, headphone cue 84).
std::uint8_t extraNote(Extra kind);
/// The note of hot cue `slot` (0…3): set, jump or preview while held (60, 61, 62, 63).
std::optional<std::uint8_t> hotCueNote(int slot);
/// The note that deletes hot cue `slot` (64, 65, 66, 67).
std::optional<std::uint8_t> hotCueClearNote(int slot);
/// The controller number of a continuous control (HI 16, MID 17, LOW 18, FILTER 19,
/// VOLUME 20, TEMPO 21, crossfader 8).
std::optional<std::uint8_t> controlNumber(ControlID id);
/// The channel of a control.
constexpr int channel(ControlID id) { return id.hasDeck() ? id.deck : kCrossfaderChannel; }

} // namespace ControllerMap
} // namespace padloom
