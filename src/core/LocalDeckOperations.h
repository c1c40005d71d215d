#pragma once

#include "core/DeckOperations.h"

namespace padloom {

class AppModel;

/// The deck operations on Padloom's own engine: transport, cue, loops, beat jumps, key lock,
/// scratching and bends go to the decks and the mixer's shared records. main thread only
class LocalDeckOperations final : public DeckOperations {
  public:
    /// Works on `model`'s decks and mixer; the model owns this and outlives it.
    explicit LocalDeckOperations(AppModel& model) : model_(model) {}

    void activate() override;
    void deactivate() override {}
    bool takesControl(ControlID id) const override;
    void controlMoved(ControlID) override {}
    void masterVolumeMoved(double volume) override;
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

    /// Starts, pauses or resumes deck d (a cue preview becomes play).
    void togglePlay(int d);
    /// The cue button: back to the cue and stop while playing, preview at the cue, else set it.
    void cueDown(int d);
    /// Engages a loop of the deck's loop length at the play head (on the beat with quantize),
    /// or leaves the engaged one.
    void toggleLoop(int d);

    /// Engages a loop from `start` to `end` seconds on deck d and jumps to its start (a saved
    /// loop brought back).
    void engageLoop(int d, double start, double end);

  private:
    /// Ends a preview from a stopped deck: back to `at`, stopped.
    void endPreview(int d, double at);
    /// Engages deck d's loop from its loop-in point with its loop length.
    void applyLoop(int d);

    AppModel& model_;
};

} // namespace padloom
