#pragma once
// The controller-mode message map as a table, which the mapping files are checked against.

#include <cstdint>
#include <string>
#include <vector>

namespace padloom::test {

/// One row of the controller-mode message map, as the mapping files must read it.
struct MapRow {
    enum Kind { note, controlChange };
    Kind kind;
    std::uint8_t number;
    bool perDeck;   ///< on channel = deck index 0 and 1; otherwise on channel 2
    std::string id; ///< a short name for messages
};

/// Every message Padloom sends in controller mode.
inline const std::vector<MapRow>& messageMap() {
    static const std::vector<MapRow> rows{
        {MapRow::note, 11, true, "play"},
        {MapRow::note, 12, true, "cue"},
        {MapRow::note, 88, true, "sync"},
        {MapRow::note, 20, true, "loop"},
        {MapRow::note, 18, true, "halveLoop"},
        {MapRow::note, 19, true, "doubleLoop"},
        {MapRow::note, 16, true, "jumpBack"},
        {MapRow::note, 17, true, "jumpForward"},
        {MapRow::note, 70, true, "loadTrack"},
        {MapRow::note, 26, true, "keylock"},
        {MapRow::note, 84, true, "headphoneCue"},
        {MapRow::note, 60, true, "hotCue1"},
        {MapRow::note, 61, true, "hotCue2"},
        {MapRow::note, 62, true, "hotCue3"},
        {MapRow::note, 63, true, "hotCue4"},
        {MapRow::note, 64, true, "hotCueClear1"},
        {MapRow::note, 65, true, "hotCueClear2"},
        {MapRow::note, 66, true, "hotCueClear3"},
        {MapRow::note, 67, true, "hotCueClear4"},
        {MapRow::note, 54, true, "platterTouch"},
        {MapRow::controlChange, 34, true, "platter"},
        {MapRow::controlChange, 33, true, "bend"},
        {MapRow::controlChange, 16, true, "eqHigh"},
        {MapRow::controlChange, 17, true, "eqMid"},
        {MapRow::controlChange, 18, true, "eqLow"},
        {MapRow::controlChange, 19, true, "filter"},
        {MapRow::controlChange, 20, true, "fader"},
        {MapRow::controlChange, 21, true, "tempo"},
        {MapRow::controlChange, 8, false, "crossfader"},
    };
    return rows;
}

/// The channels a row is sent on.
inline std::vector<int> channelsOf(const MapRow& row) {
    return row.perDeck ? std::vector<int>{0, 1} : std::vector<int>{2};
}

} // namespace padloom::test
