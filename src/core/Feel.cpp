#include "core/Feel.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace padloom {
namespace {

using Json = nlohmann::json;

// A required number: present, a JSON number and finite. JSON has no NaN or infinity and the
// parser rejects literals beyond a double's range; the finiteness check keeps that promise
// local, since a non-finite feel could never be saved again.
std::optional<double> requiredNumber(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// An optional number: missing or null means unset; anything else must be a finite number.
// The outer optional fails the whole decode, the inner one is the field's value.
std::optional<std::optional<double>> optionalNumber(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<double>{};
    if (!it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return std::optional<double>{v};
}

bool finiteOrUnset(const std::optional<double>& v) {
    return !v || std::isfinite(*v);
}

} // namespace

std::optional<std::string> Feel::encode() const {
    if (!std::isfinite(twistGain) || !std::isfinite(dialGain) || !std::isfinite(landingSlop) ||
        !finiteOrUnset(faderTravel) || !finiteOrUnset(crossTravel)) {
        return std::nullopt;
    }
    Json object = Json::object();
    object["twistGain"] = twistGain;
    object["dialGain"] = dialGain;
    if (faderTravel) object["faderTravel"] = *faderTravel;
    if (crossTravel) object["crossTravel"] = *crossTravel;
    object["landingSlop"] = landingSlop;
    return object.dump();
}

std::optional<Feel> Feel::decode(std::string_view json) {
    // Parse without exceptions: malformed text (including invalid UTF-8 and trailing
    // garbage) comes back as a discarded value.
    const Json object = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;

    const auto twist = requiredNumber(object, "twistGain");
    const auto dial = requiredNumber(object, "dialGain");
    const auto slop = requiredNumber(object, "landingSlop");
    const auto fader = optionalNumber(object, "faderTravel");
    const auto cross = optionalNumber(object, "crossTravel");
    if (!twist || !dial || !slop || !fader || !cross) return std::nullopt;

    Feel feel;
    feel.twistGain = *twist;
    feel.dialGain = *dial;
    feel.faderTravel = *fader;
    feel.crossTravel = *cross;
    feel.landingSlop = *slop;
    return feel;
}

Feel Feel::load(const SettingsStore& store, Found* found) {
    const auto report = [found](Found f) {
        if (found) *found = f;
    };
    const auto bytes = store.value(kSettingsKey);
    if (!bytes) {
        report(Found::nothing);
        return Feel{};
    }
    // All five fields come from the store or none do: a partly readable feel is not used,
    // and neither is one that Teach could not have made.
    const auto feel = decode(*bytes);
    if (!feel || !feel->withinTeachLimits()) {
        report(Found::unreadable);
        return Feel{};
    }
    report(Found::feel);
    return *feel;
}

bool Feel::save(SettingsStore& store) const {
    const auto bytes = encode();
    return bytes && store.setValue(kSettingsKey, *bytes);
}

bool Feel::withinTeachLimits() const {
    const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    return within(twistGain, kMinTwistGain, kMaxTwistGain) &&
           within(dialGain, kMinDialGain, kMaxDialGain) &&
           (!faderTravel || within(*faderTravel, kMinFaderTravel, kMaxFaderTravel)) &&
           (!crossTravel || within(*crossTravel, kMinCrossTravel, kMaxCrossTravel)) &&
           within(landingSlop, kMinLandingSlop, kMaxLandingSlop);
}

} // namespace padloom
