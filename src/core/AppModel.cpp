#include "core/AppModel.h"
#include "base/MonotonicClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

namespace padloom {
namespace {

constexpr double kPrivateMixerRate = 48000.0;


} // namespace

const std::array<ControlID, 13> AppModel::continuousControls{
    ControlID::tempo(0), ControlID::eqHigh(0), ControlID::eqMid(0), ControlID::eqLow(0),
    ControlID::filter(0), ControlID::fader(0), ControlID::tempo(1), ControlID::eqHigh(1),
    ControlID::eqMid(1), ControlID::eqLow(1), ControlID::filter(1), ControlID::fader(1),
    ControlID::crossfader(),
};

std::shared_ptr<AppModel> AppModel::create() { return create(false, Services{}); }

std::shared_ptr<AppModel> AppModel::create(bool audio, Services services) {
    return std::shared_ptr<AppModel>(new AppModel(audio, std::move(services)));
}

AppModel::AppModel(bool audio, Services services)
    : withAudio_(audio), audio_(std::move(services.audio)),
      mixer_(audio_ ? audio_->mixer() : std::make_shared<MixerDSP>(kPrivateMixerRate)),
      midi_(audio ? std::move(services.midiPort) : nullptr), settings_(services.settings),
      executor_(services.executor), loadFile_(std::move(services.loadFile)),
      uptime_(std::move(services.uptime)), buildDemo_(std::move(services.buildDemo)),
      keptAnalysis_(std::move(services.keptAnalysis)), analysisDone_(std::move(services.analysisDone)),
      firstPlay_(std::move(services.firstPlay)),
      local_(std::make_unique<LocalDeckOperations>(*this)),
      midiOperations_(std::make_unique<MidiDeckOperations>(*this)), operations_(local_.get()) {
    decks_[0] = std::make_unique<Deck>(0, mixer_->deck(0));
    decks_[1] = std::make_unique<Deck>(1, mixer_->deck(1));
    for (const auto id : continuousControls) {
        raw_[id] = defaultValue(id);
        push(id);
    }
    if (withAudio_ && settings_) {
        Feel::Found found = Feel::Found::nothing;
        touchFeel = Feel::load(*settings_, &found);
        if (found == Feel::Found::unreadable) std::fprintf(stderr, "%s\n", Feel::kUnreadableNotice);
        loadOntoPlaying_ = settings_->value(kLoadOntoPlayingKey).value_or("0") == "1";
        restoreHeadphones();
    }
    mixer_->master().gain.store(static_cast<float>(masterVolume_), kRelaxed);
    // The hook must not keep the model alive; the model owns the port, so a raw pointer is
    // safe for as long as the hook can be called.
    midi_.missingReason = std::move(services.midiMissing);
    // The MIDI light shows messages that left, not messages meant to.
    midi_.onSent = [this] { lastMIDITime = time; };
}

AppModel::~AppModel() {
    // The output stops first: its audio thread reads the decks' tracks, which go with the
    // members below.
    audio_.reset();
    cancelLoads();
    tasks_.waitAll();
}

void AppModel::cancelLoads() {
    // Long decodes stop at their next step instead of holding up the join.
    for (const auto& weak : loads_)
        if (const auto load = weak.lock()) load->cancelled.store(true, std::memory_order_relaxed);
}

std::vector<std::string> AppModel::stopLoads(std::chrono::steady_clock::duration limit) {
    cancelLoads();
    return tasks_.waitFor(limit);
}

double AppModel::uptime() const { return uptime_ ? uptime_() : monotonicSeconds(); }

// ---------------------------------------------------------------------------------------
// Control values

double AppModel::defaultValue(ControlID id) { return id.kind == ControlID::Kind::fader ? 1.0 : 0.5; }

double AppModel::controllerTempoPercent(int deck) const {
    const double v = rawValue(ControlID::tempo(deck));
    return std::abs(v - 0.5) < 0.022 ? 0.0 : (2 * v - 1) * 100;
}

double AppModel::rawValue(ControlID id) const {
    const auto it = raw_.find(id);
    return it == raw_.end() ? defaultValue(id) : it->second;
}

double AppModel::value(ControlID id) const {
    const double v = rawValue(id);
    if (id.isDetented() && std::abs(v - 0.5) < kDetentWidth) return 0.5;
    return v;
}

void AppModel::setRaw(ControlID id, double v) {
    // A NaN stored here would reach the filter state on the audio thread and silence the
    // deck for good, so values that are not finite are refused outright.
    if (!std::isfinite(v)) return;
    if (!operations_->takesControl(id)) return;
    const double old = rawValue(id);
    const double now = std::clamp(v, 0.0, 1.0);
    raw_[id] = now;
    if (now != old) {
        const bool centred = id.isDetented() || id.kind == ControlID::Kind::crossfader;
        const bool crossed = (now - 0.5) * (old - 0.5) < 0;
        const bool landed = old != 0.5 && now == 0.5;
        if (centred && (crossed || landed)) {
            feel(Feedback::detent);
        } else if (now == 0.0 || now == 1.0) {
            feel(Feedback::limit);
        }
    }
    if (padMode_ && touchLog.lines.size() < TouchLog::kMaxLines) {
        char number[32];
        std::snprintf(number, sizeof number, "%.3f", now);
        touchLog.lines.push_back("         set " + id.text() + " = " + number);
    }
    push(id);
    operations_->controlMoved(id);
}

void AppModel::push(ControlID id) {
    if (!id.isContinuous()) return;
    const double x = value(id);
    if (id.kind == ControlID::Kind::crossfader) {
        mixer_->master().crossfader.store(static_cast<float>(x), kRelaxed);
        return;
    }
    Deck& D = deck(id.deck);
    DeckShared& S = D.shared;
    switch (id.kind) {
    case ControlID::Kind::tempo:
        D.tempo = (2 * x - 1) * D.tempoRange + 1;
        S.tempo.store(D.tempo, kRelaxed);
        break;
    case ControlID::Kind::eqHigh: S.eqHigh.store(static_cast<float>(x), kRelaxed); break;
    case ControlID::Kind::eqMid: S.eqMid.store(static_cast<float>(x), kRelaxed); break;
    case ControlID::Kind::eqLow: S.eqLow.store(static_cast<float>(x), kRelaxed); break;
    case ControlID::Kind::filter: S.filter.store(static_cast<float>(2 * x - 1), kRelaxed); break;
    case ControlID::Kind::fader: S.fader.store(static_cast<float>(x), kRelaxed); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// Frame tick

TouchRouter& AppModel::router() {
    if (!router_) router_ = std::make_unique<TouchRouter>(*this);
    return *router_;
}

Feel AppModel::activeFeel() const {
    // A finished calibration is on trial: the user plays with it before keeping it.
    if (teach_ && !teach_->isRunning()) return teach_->result();
    return touchFeel;
}

void AppModel::startTeach(bool askForPadMode) {
    teach_ = std::make_unique<Teach>(touchFeel);
    // Lock-ins confirm themselves with a success pulse that skips the detent throttle.
    teach_->onLockIn = [weak = weak_from_this()] {
        const auto model = weak.lock();
        if (model && model->hapticsOn() && model->onFeedback) model->onFeedback(Feedback::success);
    };
    if (askForPadMode && !padMode_ && requestPadMode) requestPadMode(true);
}

void AppModel::finishTeach() {
    if (!teach_ || teach_->isRunning()) return;
    touchFeel = teach_->result();
    if (withAudio_ && settings_) touchFeel.save(*settings_);
    teach_.reset();
}

void AppModel::relayout(std::optional<Size> size) {
    const Size s = size.value_or(layout_.size);
    layout_ = overlay_ ? Layout(Layout::kCompact, s, padAspect_)
                      : Layout(s, padAspect_, buttonsOnRight, systemTitleBar);
}

void AppModel::frame(Size size, double now) {
    if (size != layout_.size || padAspect_ != layout_.aspect ||
        buttonsOnRight != layout_.buttonsOnRight ||
        (!overlay_ && systemTitleBar != layout_.systemTitleBar) || overlay_ != layout_.compact) {
        relayout(size);
    }

    const double dt = lastTick != 0 ? std::clamp(now - lastTick, 0.001, 0.1) : 1.0 / 60.0;
    lastTick = now;
    time = now;
    receiveFeedback();
    if (router_) router_->tick(uptime());

    // A held nudge key turns the ring at the speed that bends the deck by kKeyNudgeBend.
    for (int d = 0; d < 2; ++d) {
        if (heldNudge_[d] != 0)
            bend(d, heldNudge_[d] * kKeyNudgeBend / kBendPerPlatterSpeed * kNormalPlatterSpeed * dt, dt);
    }

    const float meterDecay = std::exp(static_cast<float>(-dt / kMeterFall));
    const double nudgeDecay = std::exp(-dt / kNudgeFall);

    for (auto& dp : decks_) {
        Deck& D = *dp;
        DeckShared& S = D.shared;
        if (D.track && S.seekAck.load(kAcquire) == S.seekSeq.load(kRelaxed)) {
            // Right after a track swap the audio thread may still report a position on the
            // previous track for one chunk; never show a place past the end of this one.
            D.pos = std::clamp(S.pos.load(kRelaxed), 0.0, D.duration());
            D.rate = S.rate.load(kRelaxed);
        }
        if (S.ended.load(kRelaxed)) {
            S.ended.store(false, kRelaxed);
            if (D.playing || D.cuePreview) {
                D.playing = false;
                D.cuePreview = false;
                S.playing.store(false, kRelaxed);
            }
        }
        const float p = S.peak.load(kRelaxed);
        S.peak.store(0.0f, kRelaxed);
        D.level = std::max(p, D.level * meterDecay);
        if (D.bending && time - D.lastBendTime > kNudgeHold) {
            const double v = S.bend.load(kRelaxed) * nudgeDecay;
            if (std::abs(v) < 0.002) {
                S.bend.store(0.0, kRelaxed);
                D.bending = false;
            } else {
                S.bend.store(v, kRelaxed);
            }
        }
    }

    updateSync();
    for (int d = 0; d < 2; ++d) noteFirstPlay(d);

    MasterShared& M = mixer_->master();
    const float pl = M.peakL.load(kRelaxed);
    const float pr = M.peakR.load(kRelaxed);
    M.peakL.store(0.0f, kRelaxed);
    M.peakR.store(0.0f, kRelaxed);
    masterL = std::max(pl, masterL * meterDecay);
    masterR = std::max(pr, masterR * meterDecay);

    std::erase_if(graveyard_, [&](const Retired& e) {
        return time - e.time > kRetireDelay && swapTaken(e.deck, e.trackSeq);
    });
}

bool AppModel::swapTaken(int d, std::uint32_t seq) const {
    // The counters wrap; the difference tells which is ahead while they are less than 2^31
    // swaps apart.
    const std::uint32_t ack = deck(d).shared.trackAck.load(kAcquire);
    return static_cast<std::int32_t>(ack - seq) >= 0;
}

// ---------------------------------------------------------------------------------------
// Modes and feedback

void AppModel::feel(Feedback kind) {
    if (!hapticsOn_) return;
    if (kind == Feedback::detent || kind == Feedback::limit) {
        const double now = uptime();
        if (now - lastFeedback < kFeedbackThrottle) return;
        lastFeedback = now;
    }
    if (onFeedback) onFeedback(kind);
}

void AppModel::setPadMode(bool on) {
    if (on == padMode_) return;
    padMode_ = on;
    if (!on) teach_.reset();
    if (onPadModeChange) onPadModeChange(on);
}

void AppModel::setMasterVolume(double v) {
    if (!std::isfinite(v)) return;
    masterVolume_ = std::clamp(v, 0.0, kMaxMasterVolume);
    operations_->masterVolumeMoved(masterVolume_);
}

void AppModel::endAllTouches() {
    if (router_) router_->endAll();
}

void AppModel::setControllerMode(bool on) {
    if (on == controllerMode_) return;
    controllerMode_ = on;
    DeckOperations& leaving = *operations_;
    operations_ = on ? static_cast<DeckOperations*>(midiOperations_.get()) : local_.get();
    // Touches still down end on the side that takes over, so a platter held into controller
    // mode lets go with its note-off.
    endAllTouches();
    leaving.deactivate();
    operations_->activate();
    if (onControllerModeChange) onControllerModeChange(on);
}

} // namespace padloom
