#pragma once

#include "core/AudioOutput.h"
#include "dsp/MixerDSP.h"
#include "core/ControlID.h"
#include "core/Deck.h"
#include "core/Executor.h"
#include "core/Feedback.h"
#include "core/Feel.h"
#include "core/FeedbackMap.h"
#include "core/Geometry.h"
#include "core/Layout.h"
#include "core/LocalDeckOperations.h"
#include "core/MIDIOut.h"
#include "core/MemoryStore.h"
#include "core/MidiDeckOperations.h"
#include "core/MidiSink.h"
#include "core/PadHaptics.h"
#include "core/RemoteState.h"
#include "core/RouterHost.h"
#include "core/SettingsStore.h"
#include "core/TaskRunner.h"
#include "core/Teach.h"
#include "core/TouchLog.h"
#include "core/TouchRouter.h"
#include "tracks/LoadProgress.h"
#include "tracks/LoadedTrack.h"

#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace padloom {

/// The state of the running controller: both decks, the control values, the modes, the
/// mixer and the MIDI output. main thread only; the audio thread sees only the mixer's
/// shared records.
class AppModel : public RouterHost, public std::enable_shared_from_this<AppModel> {
public:
    /// What a model built with audio is given by the program; tests fill in what they need.
    struct Services {
        std::unique_ptr<AudioOutput> audio{};  ///< the output engine, when there is one
        std::unique_ptr<MidiSink> midiPort{};  ///< the platform MIDI port, when it opened
        std::string midiMissing{};             ///< why no MIDI port opened, when none did
        SettingsStore* settings = nullptr;     ///< where the feel is kept
        Executor* executor = nullptr;          ///< runs load results on the main thread
        /// Decodes and analyses a file, handing out the track early through the progress hooks.
        std::function<LoadedTrack(const std::string&, const LoadProgress&)> loadFile{};
        std::function<double()> uptime{};      ///< monotonic seconds; CLOCK_MONOTONIC when unset
        std::function<LoadedTrack(int)> buildDemo{}; ///< deck d's demo track; DemoTracks when unset
        // The track library's side of loading; each may be empty.
        /// On the loading thread, before a file is decoded: its whole analysis kept from an
        /// earlier load (of the file as it is now), or null. With one, the load only decodes.
        std::function<WaveformPtr(const std::string&)> keptAnalysis{};
        /// On the main thread, once a load analysed a file to its end: the analysis to keep.
        std::function<void(const std::string&, const WaveformPtr&)> analysisDone{};
        /// On the main thread, when deck d first plays the file last loaded onto it.
        std::function<void(const std::string&, int)> firstPlay{};
    };

    /// A model without audio: a private mixer at 48000 Hz, no MIDI port.
    static std::shared_ptr<AppModel> create();
    /// A model; `audio` says whether it was built with audio (MIDI port, stored feel).
    static std::shared_ptr<AppModel> create(bool audio, Services services);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Control values.
    /// The 13 continuous controls in their fixed order.
    static const std::array<ControlID, 13> continuousControls;
    /// The stored raw position, or the control's default.
    double rawValue(ControlID id) const override;
    /// The raw position with the centre detent applied.
    double value(ControlID id) const;
    /// The tempo change deck `deck`'s slider asks for in controller mode, in percent of the
    /// slider's travel from its centre, as the read-out shows it (0 in the centre detent).
    double controllerTempoPercent(int deck) const;
    /// The one way to change a continuous control.
    void setRaw(ControlID id, double v) override;
    /// The default position of a control.
    static double defaultValue(ControlID id);

    // Frame tick.
    /// The per-frame tick: layout, router, positions, meters, nudges, sync, graveyard.
    void frame(Size size, double time);
    /// Rebuilds the layout now, for `size` or the current size.
    void relayout(std::optional<Size> size = std::nullopt);
    /// The current surface geometry.
    const Layout& layout() const override { return layout_; }
    /// The touch router, created on first use.
    TouchRouter& router();
    /// The monotonic clock of touches, the router and the haptic throttle, seconds.
    double uptime() const;
    /// The router if it was ever used (the renderer reads touches without creating it).
    const TouchRouter* existingRouter() const { return router_.get(); }

    // Transport, cue and loops.
    /// Moves the play head to `t` seconds (clamped to the track).
    void seek(int d, double t);
    void togglePlay(int d);
    void cueDown(int d);
    void toggleLoop(int d);
    /// Deck button pressed (play, cue, sync, loop); in controller mode sends the note. The
    /// headphone button flips the deck's headphone cue as `extra` does.
    void buttonDown(ControlID id) override;
    /// Deck button released; in controller mode sends the note-off of a held button.
    void buttonUp(ControlID id) override;
    /// One-shot commands; in controller mode sends the note pair.
    void extra(Extra kind, int deck, double beats);
    /// The deck buttons held down in controller mode (their note-off is still to go).
    const std::set<ControlID>& heldButtons() const;

    // Per-track memory: hot cues, the cue point, saved loops, the beat grid. Every change is
    // written to the memory store under the loaded track's key.
    /// Hot cue key pressed or released, and shift with it (delete); in controller mode the
    /// notes of the DJ software's hot cues.
    void hotCueDown(int d, int slot);
    void hotCueUp(int d, int slot);
    void clearHotCue(int d, int slot);
    /// Sets the cue point (seconds).
    void setCuePoint(int d, double seconds);
    /// Sets or empties hot cue `slot`.
    void setHotCue(int d, int slot, std::optional<HotCue> cue);
    /// Keeps the engaged loop with the track; says so when no loop is on or it is kept already.
    void saveLoop(int d);
    /// Engages the track's first saved loop at its start.
    void recallLoop(int d);
    /// Moves the beat grid's first beat by `beats` (negative: earlier).
    void nudgeBeatGrid(int d, double beats);
    /// Where what tracks remember is kept; null keeps nothing. A load already on its way asks
    /// for its track's memory at once.
    void setMemoryStore(MemoryStore* store);
    /// A changed hot cue, cue point or grid is news for the state trace (counts every change).
    std::uint64_t memoryChanges() const { return memoryChanges_; }

    // Tempo and sync.
    /// The deck's playing tempo in BPM, when its track has one.
    std::optional<double> currentBPM(int d) const;
    void cycleTempoRange(int d);
    void toggleSync(int d);
    /// Sync is on, the deck is not master, and both decks have a tempo.
    bool isFollowing(int d) const;
    /// Phase error in beats (positive: deck d is ahead), when both decks have a tempo.
    std::optional<double> phaseOffset(int d) const;
    void alignPhase(int d);
    /// Moves deck d's tempo slider by `travel` (a share of its whole travel, negative for
    /// slower); a step never ends inside the centre detent, where it would change nothing.
    void stepTempo(int d, double travel);

    // Platter.
    void scratchBegin(int d) override;
    /// Platter movement of `seconds` of audio over `dt` seconds.
    void scratchMove(int d, double seconds, double dt) override;
    void scratchEnd(int d) override;
    /// Ring or platter rotation of `angle` radians over `dt` seconds.
    void bend(int d, double angle, double dt) override;
    bool isPlaying(int d) const override { return deck(d).playing; }
    bool isScratching(int d) const override { return deck(d).scratching; }
    void clearBendTime(int d) override { deck(d).lastBendTime = 0; }
    /// Holds a nudge on deck d: -1 slower, 1 faster, 0 lets go. The frame tick bends the deck
    /// (or sends the jog) while it is held.
    void holdNudge(int d, int direction);
    int heldNudge(int d) const { return heldNudge_[d]; }

    // Mixer keys.
    /// Moves the crossfader by `delta` of its travel (negative towards deck 1).
    void stepCrossfader(double delta);
    /// Turns an EQ knob fully down, or back to where it was when it is still down from a kill.
    void toggleKill(ControlID knob);
    /// Whether the knob is down from a kill (moving it ends the kill).
    bool killed(ControlID knob) const;

    // Loading.
    /// Decodes `path` in the background and installs it on deck `d`.
    void load(const std::string& path, int d);
    /// Places the demo tracks on the decks chosen in `decks` (both unless told); synchronously
    /// or in the background.
    void loadDemos(bool synchronously, std::array<bool, 2> decks = {true, true});
    /// Calls off every load and waits at most `limit` for the background work to end.
    /// Returns what is still running: the path of a file whose read never returns (a hung
    /// network mount), or "the demo track".
    std::vector<std::string> stopLoads(std::chrono::steady_clock::duration limit);
    /// Installs a ready track on deck `d` (main thread); a load still filling the deck's
    /// previous track is called off.
    void install(int d, LoadedTrack track);

    // Status and refusals.
    /// Says `text` in the footer for kNoticeSeconds (a refused action, for one).
    void showNotice(std::string text);
    /// What the footer reports as wrong or refused, most urgent first; empty when all is well.
    std::string footerStatus() const;
    /// What the track library says for as long as it lasts: a problem (a damaged, locked or
    /// read-only library) and what it is doing (scanning, analysing); empty when nothing.
    /// `progress`: how far the scan or analysis under way is, 0 to 1; none when idle.
    void setLibraryStatus(std::string problem, std::string activity, std::optional<double> progress = std::nullopt);
    std::optional<double> libraryProgress() const { return libraryProgress_; }
    const std::string& libraryProblem() const { return libraryProblem_; }
    /// Whether a file may go onto deck d now. Not while the deck plays, as DJ programs do,
    /// unless `force` (shift held) or `loadOntoPlaying` allows it; a refusal says so.
    bool mayLoadOnto(int d, bool force);
    /// The setting that lets a file replace a playing track; stored when built with audio.
    bool loadOntoPlaying() const { return loadOntoPlaying_; }
    void setLoadOntoPlaying(bool on);

    // Modes.
    bool padMode() const { return padMode_; }
    void setPadMode(bool on);
    bool controllerMode() const { return controllerMode_; }
    void setControllerMode(bool on);
    // Feedback from the DJ software in controller mode.
    /// Everything the DJ software has reported so far.
    const RemoteState& remote() const { return remote_; }
    /// Deck d as the DJ software reports it, when the surface shows that: in controller mode
    /// once feedback for the deck has arrived; null otherwise (the surface stays as it was).
    const RemoteDeck* remoteShown(int d) const;
    /// The panel's line naming who answers: "Mixxx is answering", or the answering port's
    /// name; empty before any feedback.
    std::string answeringText() const;
    /// Takes what the MIDI port received and, in controller mode, applies it to the remote
    /// state; nothing is sent back and the local decks stay as they are. When the port can
    /// tell that nobody is connected to its input any more (the DJ software quit), what it
    /// reported is forgotten and the surface shows what it showed before. Run by `frame`.
    void receiveFeedback();
    /// Applies one received event, as `receiveFeedback` does with each.
    FeedbackDecoder::Result feedback(const MidiEvent& event);
    /// Deck 2's phase error against deck 1 in beats, from both decks' fed-back beat phase,
    /// when the surface shows both.
    std::optional<double> remotePhaseOffset() const;
    /// The master meter the surface shows: the fed-back one in controller mode once it has
    /// arrived, the mixer's otherwise.
    std::array<float, 2> shownMaster() const;
    /// Received events lost before the main thread took them (the port's ring was full).
    std::uint64_t feedbackDropped() const { return feedbackDropped_; }

    /// Sets the master volume (clamped to 0…1.2) and the mixer's gain outside controller mode.
    void setMasterVolume(double v);
    double masterVolume() const { return masterVolume_; }

    /// Requests haptic feedback (throttled for detent and limit).
    void feel(Feedback kind) override;
    /// The feel in force: a finished Teach's result while it is on trial, else touchFeel.
    Feel activeFeel() const override;
    /// The calibration flow, when one exists (measuring, or done and on trial).
    Teach* teach() override { return teach_.get(); }
    const Teach* teach() const { return teach_.get(); }
    /// Starts a calibration from the current feel; asks for pad mode when it is off, unless
    /// `askForPadMode` is false (a picture of the card alone).
    void startTeach(bool askForPadMode = true);
    /// Keeps a finished calibration's result as the feel (stored when built with audio);
    /// does nothing while the flow is still measuring.
    void finishTeach();
    /// Drops the calibration; nothing of it is kept.
    void cancelTeach() { teach_.reset(); }

    /// Deck `d`'s headphone cue (pre-fader listen): its signal after trim, EQ and filter goes
    /// to the headphones. Both decks may be on. main thread only
    void setHeadphoneCue(int d, bool on);
    bool headphoneCue(int d) const;
    /// The headphone mix's blend, 0 cue only … 1 master only, and its level (0 … 1); both
    /// clamped, kept in the settings. main thread only
    void setHeadphoneMix(float blend);
    float headphoneMix() const;
    void setHeadphoneLevel(float level);
    float headphoneLevel() const;
    /// Sends the headphone mix to `target` ("none", "split" or an output of the server);
    /// `remember` keeps it in the settings (a choice from the command line is for one run).
    void setHeadphoneTarget(const std::string& target, bool remember);
    /// The headphones' stored choice, "none" before one was made.
    std::string storedHeadphoneTarget() const;

    /// Deck 0 or 1.
    Deck& deck(int d) { return *decks_[d]; }
    const Deck& deck(int d) const { return *decks_[d]; }
    MixerDSP& mixer() { return *mixer_; }
    const MixerDSP& mixer() const { return *mixer_; }
    AudioOutput* audio() { return audio_.get(); }
    const AudioOutput* audio() const { return audio_.get(); }
    MIDIOut& midi() { return midi_; }
    const MIDIOut& midi() const { return midi_; }
    bool builtWithAudio() const { return withAudio_; }
    /// A replaced track buffer, kept until the audio thread is certainly done with it.
    struct Retired {
        TrackBufferPtr buffer;
        double time;             ///< model time of the replacement
        int deck;                ///< the deck it was replaced on
        std::uint32_t trackSeq;  ///< that deck's track counter after the replacement
    };
    const std::vector<Retired>& graveyard() const { return graveyard_; }

    /// The record button's view of the recording; the program's recorder keeps it current.
    struct RecordingShown {
        bool available = false;     ///< there is a recorder (an audio output with a tap)
        bool on = false;            ///< a recording runs
        double seconds = 0;         ///< audio recorded so far
        std::uint64_t bytes = 0;    ///< size of the file so far
        std::uint64_t overruns = 0; ///< times frames were lost because the writer fell behind
        std::string path;           ///< the file of the current or last recording
        /// One line for the user after a recording stopped by itself or could not start.
        std::string message;
    };
    const RecordingShown& recording() const { return recording_; }
    /// The program's recorder reports the recording.
    void showRecording(RecordingShown shown) { recording_ = std::move(shown); }

    // The surface's shape and what the window shows around the decks.
    /// Width over height of the touchpad the surface stands for.
    double padAspect() const { return padAspect_; }
    void setPadAspect(double aspect) { padAspect_ = aspect; }
    /// How many fingers the touchpad follows, set from the moment a user has more fingers on
    /// it until they have all lifted (the pad pill says so); nothing otherwise.
    std::optional<int> padFingerLimit() const { return padFingerLimit_; }
    void setPadFingerLimit(std::optional<int> limit) { padFingerLimit_ = limit; }
    /// The overlay panel shows the surface (the compact layout) instead of the main window.
    bool overlay() const { return overlay_; }
    void setOverlay(bool on) { overlay_ = on; }
    /// The global hot key as the user presses it; empty when none is bound, and the
    /// interface then tells how to bind the toggle command instead.
    const std::string& hotKeyLabel() const { return hotKeyLabel_; }
    void setHotKeyLabel(std::string label) { hotKeyLabel_ = std::move(label); }
    /// The X11 grab's key, named as Linux keyboards label it.
    static constexpr const char* kDefaultHotKeyLabel = "Ctrl+Alt+T";
    /// Loops, beat jumps and play under sync snap to the beat.
    bool quantize() const { return quantize_; }
    void setQuantize(bool on) { quantize_ = on; }
    /// The user wants haptic pulses.
    bool hapticsOn() const { return hapticsOn_; }
    void setHapticsOn(bool on) { hapticsOn_ = on; }
    /// Whether the touchpad pad mode took last can click back (the key sheet says so).
    PadHaptics padHaptics() const { return padHaptics_; }
    void setPadHaptics(PadHaptics haptics) { padHaptics_ = haptics; }

    // Hooks, each assigned by one owner.
    /// Starts or stops recording the master; the program's recording controller.
    std::function<void()> toggleRecording;
    /// Pad mode switched; the overlay controller.
    std::function<void(bool)> onPadModeChange;
    /// Controller mode switched; the overlay controller.
    std::function<void(bool)> onControllerModeChange;
    /// Plays a haptic pulse; the program, on the touchpad in use.
    std::function<void(Feedback)> onFeedback;
    /// Asks to enter or leave pad mode; the pad-mode controller.
    std::function<void(bool)> requestPadMode;

    // Read by the surface; written by the frame tick and the operations.
    int master = 0;
    double lastMIDITime = 0;
    float masterL = 0, masterR = 0;
    double time = 0;
    double lastFeedback = 0;
    TouchLog touchLog;
    double lastTick = 0;
    Feel touchFeel;
    bool buttonsOnRight = false;
    /// The platform draws the window's title bar outside its content (Linux desktops).
    bool systemTitleBar = true;

private:
    /// One file load: called off when the model goes or its track is replaced.
    struct LoadState {
        std::atomic<bool> cancelled{false};
        bool installed = false;   // main thread only: its track went onto the deck
        std::uint64_t ticket = 0; // the deck's request number it answers
        std::string path;         // the file
        bool kept = false;        // set before the first step is posted: the analysis was kept
    };
    /// Reports deck d's first play of the file loaded onto it (frame tick).
    void noteFirstPlay(int d);
    void loadPlayable(int d, const std::shared_ptr<LoadState>& load, LoadedTrack track);
    void loadAnalysed(int d, const std::shared_ptr<LoadState>& load, WaveformPtr wave);
    void loadFinished(int d, const std::shared_ptr<LoadState>& load, std::optional<LoadedTrack> result,
                      const std::string& name, const std::string& reason);

    /// What the memory store said about a deck's latest file, and the edits made on the deck
    /// before it answered (those win over what was stored, and are written once it has).
    struct MemoryRequest {
        std::string path;
        std::uint64_t ticket = 0;     // the load request it belongs to
        bool installed = false;       // that load's track is on the deck
        std::optional<MemoryStore::Key> key{};
        std::optional<DeckMemory> arrived{}; // not yet applied
        bool cueEdited = false, offsetEdited = false;
        std::array<bool, kHotCueSlots> hotCueEdited{};
    };
    /// Asks the store for deck d's requested file.
    void requestMemory(int d);
    /// The track of load `ticket` is on deck d: its memory applies once it is known.
    void memoryInstalled(int d, std::uint64_t ticket);
    /// Writes a saved loop and notes the store's number for it on the deck.
    void storeLoop(int d, MemoryStore::Key key, double start, double end);
    /// Applies arrived memory to a deck whose track it belongs to.
    void applyMemory(int d);
    /// The key to write deck d's changes under, once the store answered; edits before that
    /// are marked and written when it does.
    std::optional<MemoryStore::Key> memoryKey(int d) const;

    AppModel(bool audio, Services services);
    void push(ControlID id);
    void setTempoRange(int d, double r);
    double syncMultipleFor(int d) const;
    void updateSync();
    void endAllTouches();
    /// True once the audio thread has taken deck d's track swap number `seq` (or a later one).
    bool swapTaken(int d, std::uint32_t seq) const;
    /// Shows a failed load or demo on deck d, unless a newer request superseded `ticket`.
    void loadFailed(int d, std::uint64_t ticket, const std::string& text, const std::string& reason = {});
    void cancelLoads();

    bool withAudio_;
    std::unique_ptr<AudioOutput> audio_;
    void restoreHeadphones(); // the stored blend, level and choice of output
    std::shared_ptr<MixerDSP> mixer_;
    std::array<std::unique_ptr<Deck>, 2> decks_;
    MIDIOut midi_;
    SettingsStore* settings_;
    Executor* executor_;
    std::function<LoadedTrack(const std::string&, const LoadProgress&)> loadFile_;
    std::function<double()> uptime_;
    std::function<LoadedTrack(int)> buildDemo_;
    std::function<WaveformPtr(const std::string&)> keptAnalysis_;
    std::function<void(const std::string&, const WaveformPtr&)> analysisDone_;
    std::function<void(const std::string&, int)> firstPlay_;
    std::array<std::string, 2> playPath_; // per deck, the file loaded until it first plays
    std::string libraryProblem_, libraryActivity_;
    std::optional<double> libraryProgress_;
    bool padMode_ = false;
    bool controllerMode_ = false;
    RecordingShown recording_;
    double padAspect_ = 1.6;
    std::optional<int> padFingerLimit_;
    bool overlay_ = false;
    std::string hotKeyLabel_ = kDefaultHotKeyLabel;
    bool quantize_ = true;
    bool hapticsOn_ = true;
    PadHaptics padHaptics_ = PadHaptics::unknown;
    RemoteState remote_;
    FeedbackDecoder feedbackDecoder_;
    std::string peer_;           // the answering program as the port names it
    double peerLookup_ = -1e9;   // model time of the last look at it
    std::uint64_t feedbackDropped_ = 0;
    double masterVolume_ = 0.85;
    bool loadOntoPlaying_ = false;
    std::string notice_;
    double noticeUntil_ = 0; // model time
    std::unordered_map<ControlID, double> raw_;
    std::vector<Retired> graveyard_;
    // Per deck, the number of the latest load or demo request; a result that arrives for an
    // older one is dropped, so the file chosen last is the one that stays.
    std::array<std::uint64_t, 2> loadTickets_{};
    std::array<int, 2> heldNudge_{};
    MemoryStore* memoryStore_ = nullptr;
    std::array<MemoryRequest, 2> memory_;
    std::uint64_t memoryChanges_ = 0;
    // Per deck and EQ band, the knob position a kill took down, while the knob stays down.
    std::unordered_map<ControlID, double> killedFrom_;
    std::array<std::shared_ptr<LoadState>, 2> filling_; // the load still decoding a deck's track
    std::vector<std::weak_ptr<LoadState>> loads_;        // every load not yet finished
    Layout layout_;
    std::unique_ptr<TouchRouter> router_;
    std::unique_ptr<Teach> teach_;
    // The deck operations of each controller mode, and the one in force.
    std::unique_ptr<LocalDeckOperations> local_;
    std::unique_ptr<MidiDeckOperations> midiOperations_;
    DeckOperations* operations_ = nullptr;
    TaskRunner tasks_; // last member: joined first, before anything its tasks might touch

public:
    static constexpr double kDetentWidth = 0.022;
    static constexpr double kFeedbackThrottle = 0.025; // seconds between detent/limit pulses
    static constexpr double kRetireDelay = 3.0;        // seconds a replaced buffer stays alive
    static constexpr double kMeterFall = 0.28;         // meter decay time constant, seconds
    static constexpr double kNudgeFall = 0.07;         // nudge decay time constant, seconds
    static constexpr double kNudgeHold = 0.05;         // nudge decays after this quiet time
    static constexpr double kMaxMasterVolume = 1.2;
    static constexpr double kNormalPlatterSpeed = 3.490658503988659; // rad/s at 33 1/3 rpm
    static constexpr double kJogTicksPerTurn = 800;
    static constexpr double kMIDILightTime = 0.15; // seconds the MIDI light stays on after a message
    static constexpr double kAtCueTolerance = 0.03; // a stopped deck this close to its cue is at cue
    static constexpr double kLaneSecondsAtTempo1 = 8; // a lane spans 8 s of track at tempo 1
    static constexpr double kMinLaneTempo = 0.25;     // lane scale stops widening below this tempo
    /// Seconds between looks at which program answers (a look lists the port's connections).
    static constexpr double kPeerLookupInterval = 1.0;
    static constexpr std::array<double, 3> kTempoRanges{0.08, 0.16, 0.5};
    static constexpr double kNoticeSeconds = 5;
    static constexpr double kGridNudgeBeats = 1.0 / 16; // one press of the beat-grid nudge
    static constexpr double kSameLoopTolerance = 0.001; // seconds: a loop saved twice is one
    /// The settings key of `loadOntoPlaying` ("1" or "0").
    static constexpr const char* kLoadOntoPlayingKey = "Padloom.loadOntoPlaying";
    /// The settings keys of the headphones: where they play ("none", "split" or an output's
    /// name), the blend and the level (decimal text).
    static constexpr const char* kHeadphonesKey = "Padloom.headphones";
    static constexpr const char* kHeadphoneMixKey = "Padloom.headphoneMix";
    static constexpr const char* kHeadphoneLevelKey = "Padloom.headphoneLevel";
    static constexpr double kKeyNudgeBend = 0.04; // a held nudge key plays 4 % off speed
    static constexpr double kBendPerPlatterSpeed = 0.45; // bend per unit of normal platter speed
};

} // namespace padloom
