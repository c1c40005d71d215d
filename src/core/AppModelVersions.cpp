// Cache keys of the static and text layers.
#include "core/AppModel.h"

#include <cmath>
#include <functional>

namespace padloom {
namespace {

struct Hasher {
    std::size_t h = 0x9e3779b97f4a7c15ull;
    template <class T> Hasher& operator<<(const T& v) {
        h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return *this;
    }
};

long long rounded(double v) { return static_cast<long long>(std::round(v)); }
long long truncated(double v) { return static_cast<long long>(v); }

// A time as its read-out shows it, in tenths: whole seconds, then the tenth truncated from the
// fraction. Truncating seconds × 10 instead differs where the product rounds up (21.4 × 10 is
// 214 while 21.4 − 21 is 0.3999…), and the read-out would keep its old text.
long long shownTenths(double seconds) {
    const double v = seconds < 0 ? 0 : seconds;
    const auto s = static_cast<long long>(v);
    return s * 10 + static_cast<long long>((v - static_cast<double>(s)) * 10);
}

} // namespace

std::size_t AppModel::staticVersion() const {
    Hasher h;
    h << staticVersionWithoutOverviews();
    for (const auto& dp : decks_)
        h << static_cast<const void*>(dp->wave.get());
    return h.h;
}

std::size_t AppModel::staticVersionWithoutOverviews() const {
    Hasher h;
    h << layout_.size.width << layout_.size.height << layout_.aspect << layout_.buttonsOnRight
      << layout_.systemTitleBar << layout_.compact << padMode_ << controllerMode_
      << padFingerLimit_.value_or(-1) << hotKeyLabel_ << footerStatus();
    // The record button takes the footer's rate (narrow window) or the panel's hint (recording).
    h << recording_.available << (layout_.compact && recording_.on);
    const auto frames = audio_ ? audio_->bufferFrames() : std::nullopt;
    h << frames.has_value() << frames.value_or(0);
    const auto latency = audio_ ? audio_->latencySeconds() : std::nullopt;
    h << rounded(latency.value_or(-1) * 1e4); // tenths of a millisecond, as shown
    for (const auto& dp : decks_) {
        const Deck& D = *dp;
        h << D.title << D.artist << D.loading << D.error.has_value() << D.error.value_or("") << D.errorReason << D.notice;
        h << (remoteShown(D.index) != nullptr);
    }
    h << answeringText();
    return h.h;
}

std::size_t AppModel::textVersion() const {
    Hasher h;
    h << staticVersion() << quantize_ << rounded(masterVolume_ * 100);
    for (const auto& dp : decks_) {
        const Deck& D = *dp;
        const double duration = D.duration();
        const auto bpm = currentBPM(D.index);
        h << shownTenths(D.pos) << shownTenths(duration - D.pos)
          << (bpm ? rounded(*bpm * 10) : -10LL) << rounded((D.tempo - 1) * 10000)
          << rounded(D.rate * 100) << D.tempoRange << D.playing << D.cuePreview << D.scratching
          << D.bending << (std::abs(D.pos - D.cuePos) < kAtCueTolerance) << D.sync << D.keylock << D.loopOn << D.loopBeats
          << (router_ && router_->isActive(ControlID::cue(D.index)))
          << heldButtons().count(ControlID::cue(D.index)) << heldButtons().count(ControlID::sync(D.index));
        // In controller mode the tempo read-out shows the slider, which the deck does not follow.
        if (controllerMode_) h << rounded(controllerTempoPercent(D.index));
        if (const RemoteDeck* R = remoteShown(D.index)) {
            h << R->playing << R->cueLit << R->sync << R->loopOn << R->loaded << R->loopBeats
              << shownTenths(R->seconds()) << shownTenths(R->duration - R->seconds())
              << rounded(R->bpm * 10) << rounded(R->tempoOffset * 10000);
        }
        if (const auto b = D.bpm()) {
            const double beat = std::floor((D.pos - D.wave->firstBeat) / (60.0 / *b));
            const double inBar = beat - 4 * std::floor(beat / 4);
            h << truncated(inBar);
        }
    }
    const long touches = router_ ? static_cast<long>(router_->touches().size()) : 0;
    h << (padMode_ ? touches : -1L) << (teach_ != nullptr) << showKeys_
      << (controllerMode_ && time - lastMIDITime < kMIDILightTime);
    // The key sheet tells whether the pad clicks back and whether haptics are on.
    if (showKeys_) h << static_cast<int>(padHaptics_) << hapticsOn_;
    return h.h;
}

} // namespace padloom
