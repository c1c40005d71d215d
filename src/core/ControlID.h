#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace padloom {

/// Every control on the surface. The numeric order is fixed (it is packed into bytes).
struct ControlID {
    enum class Kind : std::uint8_t {
        jog,
        play,
        cue,
        sync,
        loop,
        tempo,
        eqHigh,
        eqMid,
        eqLow,
        filter,
        fader,
        crossfader,
        headphones, ///< the deck's headphone cue switch; after the crossfader to keep the order
    };

    Kind kind = Kind::crossfader;
    int deck = 0; ///< 0 left, 1 right; always 0 for the crossfader

    static constexpr ControlID jog(int d) { return {Kind::jog, d}; }
    static constexpr ControlID play(int d) { return {Kind::play, d}; }
    static constexpr ControlID cue(int d) { return {Kind::cue, d}; }
    static constexpr ControlID sync(int d) { return {Kind::sync, d}; }
    static constexpr ControlID loop(int d) { return {Kind::loop, d}; }
    static constexpr ControlID tempo(int d) { return {Kind::tempo, d}; }
    static constexpr ControlID eqHigh(int d) { return {Kind::eqHigh, d}; }
    static constexpr ControlID eqMid(int d) { return {Kind::eqMid, d}; }
    static constexpr ControlID eqLow(int d) { return {Kind::eqLow, d}; }
    static constexpr ControlID filter(int d) { return {Kind::filter, d}; }
    static constexpr ControlID fader(int d) { return {Kind::fader, d}; }
    static constexpr ControlID crossfader() { return {Kind::crossfader, 0}; }
    static constexpr ControlID headphones(int d) { return {Kind::headphones, d}; }

    /// Case index 0…12.
    constexpr int index() const { return static_cast<int>(kind); }
    /// Tempo, the three EQ knobs and the filter read as 0.5 near the centre.
    constexpr bool isDetented() const { return index() >= 5 && index() <= 9; }
    /// Holds a stored value in [0, 1]: tempo through the crossfader.
    constexpr bool isContinuous() const { return index() >= 5 && index() <= 11; }
    /// Play, cue, sync, loop or the headphone cue.
    constexpr bool isButton() const {
        return (index() >= 1 && index() <= 4) || kind == Kind::headphones;
    }
    /// Tempo slider, channel faders and the crossfader.
    constexpr bool isSlider() const {
        return kind == Kind::tempo || kind == Kind::fader || kind == Kind::crossfader;
    }
    /// The EQ and filter knobs.
    constexpr bool isKnob() const { return index() >= 6 && index() <= 9; }
    /// Whether the case carries a deck index.
    constexpr bool hasDeck() const { return kind != Kind::crossfader; }

    /// "PLAY 1", "HI 2", "CROSSFADER".
    std::string shortName() const;
    /// "tempo(0)", "crossfader": the form used in diagnostic lines.
    std::string text() const;
    /// The case name alone ("eqHigh").
    const char* caseName() const;

    constexpr bool operator==(const ControlID& o) const {
        return kind == o.kind && (kind == Kind::crossfader || deck == o.deck);
    }
    /// Deterministic order (case, then deck) for sorted containers.
    constexpr bool operator<(const ControlID& o) const {
        return index() != o.index() ? index() < o.index() : (hasDeck() && deck < o.deck);
    }
};

} // namespace padloom

template <> struct std::hash<padloom::ControlID> {
    std::size_t operator()(const padloom::ControlID& id) const noexcept {
        return static_cast<std::size_t>(id.index() * 2 + (id.hasDeck() ? id.deck : 0));
    }
};
