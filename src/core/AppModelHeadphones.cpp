// The headphone cue: per deck switches, the blend and level of the headphone mix, and where
// the mix plays. The switches live in the decks' shared records (the main thread is their only
// writer); blend, level and output are kept in the settings.
#include "core/AppModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace padloom {
namespace {

float clamp01(float x) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f; }

std::optional<float> storedFraction(const SettingsStore& settings, const char* key) {
    const auto text = settings.value(key);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const float x = std::strtof(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(x)) return std::nullopt;
    return clamp01(x);
}

} // namespace

void AppModel::setHeadphoneCue(int d, bool on) { deck(d).shared.headphoneCue.store(on, kRelaxed); }

bool AppModel::headphoneCue(int d) const { return deck(d).shared.headphoneCue.load(kRelaxed); }

void AppModel::setHeadphoneMix(float blend) {
    mixer_->master().headphoneMix.store(clamp01(blend), kRelaxed);
    if (withAudio_ && settings_) settings_->setValue(kHeadphoneMixKey, std::to_string(headphoneMix()));
}

float AppModel::headphoneMix() const { return mixer_->master().headphoneMix.load(kRelaxed); }

void AppModel::setHeadphoneLevel(float level) {
    mixer_->master().headphoneLevel.store(clamp01(level), kRelaxed);
    if (withAudio_ && settings_) settings_->setValue(kHeadphoneLevelKey, std::to_string(headphoneLevel()));
}

float AppModel::headphoneLevel() const { return mixer_->master().headphoneLevel.load(kRelaxed); }

void AppModel::setHeadphoneTarget(const std::string& target, bool remember) {
    const std::string text = target.empty() ? std::string("none") : target;
    if (audio_) audio_->setHeadphoneTarget(text);
    if (remember && withAudio_ && settings_) settings_->setValue(kHeadphonesKey, text);
}

std::string AppModel::storedHeadphoneTarget() const {
    if (!settings_) return "none";
    const std::string text = settings_->value(kHeadphonesKey).value_or("");
    return text.empty() ? "none" : text;
}

void AppModel::restoreHeadphones() {
    if (const auto blend = storedFraction(*settings_, kHeadphoneMixKey)) mixer_->master().headphoneMix.store(*blend, kRelaxed);
    if (const auto level = storedFraction(*settings_, kHeadphoneLevelKey))
        mixer_->master().headphoneLevel.store(*level, kRelaxed);
    if (audio_) audio_->setHeadphoneTarget(storedHeadphoneTarget());
}

} // namespace padloom
