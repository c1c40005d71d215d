#pragma once

#include "core/AppModel.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// Writes one line to a stream whenever a watched piece of the model's state changes: a
/// deck's track, its title, its load error, its finished analysis and its play state, the
/// play, sync and loop state the DJ software feeds back, the modes, the overlay and the
/// bound hot key (that one also on the first look, since it is settled at start). Started by
/// the environment variable PADLOOM_PRINT_STATE, so scripts and tests can follow a running
/// window.
/// main thread only
class StateTrace {
  public:
    explicit StateTrace(std::FILE* out) : out_(out) {}
    /// Compares the model with the last look and prints what changed.
    void check(const AppModel& model);
    /// The lines for the change from `before` to `after` (no lines on the first look).
    struct Look {
        std::array<bool, 2> loaded{}, playing{}, keylock{}, headphones{};
        /// Where the headphone mix plays now ("none", "split" or an output's name).
        std::string headphoneTarget = "none";
        /// The title a loaded deck shows; empty without a track.
        std::array<std::string, 2> title;
        /// The load failure a deck shows, with its reason; empty without one.
        std::array<std::string, 2> error;
        /// A deck's finished analysis ("BPM 120", "BPM none"), empty while it is not done, and
        /// the number of the track it belongs to.
        std::array<std::string, 2> analysis;
        std::array<std::uint32_t, 2> track{};
        /// A deck's track is still being decoded (it plays meanwhile).
        std::array<bool, 2> filling{};
        bool padMode = false, controllerMode = false, overlay = false;
        std::string hotKey;
        /// A deck's play, sync and loop state as the DJ software fed it back; unset until
        /// feedback for the deck has arrived.
        std::array<std::optional<std::array<bool, 3>>, 2> remote;
        /// What the footer reports as wrong or refused; empty when nothing.
        std::string footer;
        /// What lasts wrong with the track library (damaged, locked, read-only); empty when nothing.
        std::string library;
        bool recording = false;
        std::string recordingPath;    ///< the current or last recording's file
        double recordedSeconds = 0;   ///< its length when it stopped
        std::string recordingMessage; ///< why it stopped by itself or could not start
        /// What a deck's track remembers, as printed: the cue point and each hot cue ("12.34",
        /// empty when not set), the saved loops ("1.00-3.00" each), the beat-grid nudge.
        std::array<std::string, 2> cuePoint;
        std::array<std::array<std::string, kHotCueSlots>, 2> hotCues;
        std::array<std::vector<std::string>, 2> savedLoops;
        std::array<std::string, 2> beatOffset;
        bool operator==(const Look&) const = default;
    };
    static Look look(const AppModel& model);
    static std::vector<std::string> changes(const Look& before, const Look& after);
    /// The line naming the hot key of a look: "hot key " and the key, or "hot key none".
    static std::string hotKeyLine(const Look& look);
    /// Prints which window now takes shortcuts: "active window " and its title, or
    /// "active window none". On Wayland a window shown again becomes active only when the
    /// compositor says so, a moment after it has the keyboard; shortcuts wait for that.
    void activeWindow(const std::string& title);

    static constexpr const char* kVariable = "PADLOOM_PRINT_STATE";

  private:
    std::FILE* out_;
    std::optional<Look> last_;
};

} // namespace padloom
