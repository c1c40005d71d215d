#pragma once

#include "core/DeckOperations.h"

#include <cstdint>
#include <set>
#include <utility>

namespace padloom {

class AppModel;

/// The deck operations in controller mode: each becomes the message the DJ software's mapping
/// expects (`ControllerMap`), and the local decks stay as they are. main thread only
class MidiDeckOperations final : public DeckOperations {
  public:
    /// Sends through `model`'s MIDI output; the model owns this and outlives it.
    explicit MidiDeckOperations(AppModel& model) : model_(model) {}

    /// Stops the local decks, silences the local master and sends every control's position,
    /// so the DJ software starts from what the surface shows.
    void activate() override;
    /// Forgets the held buttons; their notes are not released.
    void deactivate() override {
        held_.clear();
        heldHotCues_.clear();
    }
    bool takesControl(ControlID) const override { return true; }
    void controlMoved(ControlID id) override;
    void masterVolumeMoved(double) override {}
    void buttonDown(ControlID id) override;
    void buttonUp(ControlID id) override;
    void extra(Extra kind, int deck, double beats) override;
    void hotCueDown(int d, int slot) override;
    void hotCueUp(int d, int slot) override;
    void hotCueClear(int d, int slot) override;
    void scratchBegin(int d) override;
    void scratchMove(int d, double seconds, double dt) override;
    void scratchEnd(int d) override;
    void bend(int d, double angle, double dt) override;

    /// The deck buttons whose note-on went out and whose note-off has not.
    const std::set<ControlID>& held() const { return held_; }

  private:
    void sendNote(bool on, int channel, std::uint8_t note);
    /// Relative jog messages for `turns` of the platter on controller `number`.
    void sendJog(int d, double turns, std::uint8_t number);

    AppModel& model_;
    std::set<ControlID> held_;
    std::set<std::pair<int, int>> heldHotCues_; // (deck, slot) whose note-off is still to go
};

} // namespace padloom
