#pragma once
// Stand-ins that record what the touch router tells its host and the Teach flow.

#include "core/RouterHost.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace padloom {

/// A Teach flow that records what the router tells it.
class FakeTeach : public TouchTeach {
  public:
    bool isRunning() const override { return running; }
    void began(std::optional<ControlID> c) override { log.push_back("began " + name(c)); }
    void ended(std::optional<ControlID> c) override { log.push_back("ended " + name(c)); }
    void slide(ControlID c, double along) override {
        log.push_back("slide " + c.text());
        alongs.push_back(along);
    }
    void dial(double angle, ControlID) override { dialed += angle; }
    void twist(double angle, ControlID) override { twisted += angle; }
    void touching(bool any, double) override { log.push_back(any ? "touching" : "not touching"); }
    std::optional<double> restSince() const override { return restStart; }
    void rest(double drift, double held) override { rests.push_back({drift, held}); }
    bool isAtRestStep() const override { return atRest; }
    void clearRestTimer() override {
        restStart.reset();
        log.push_back("rest cleared");
    }

    static std::string name(std::optional<ControlID> c) { return c ? c->text() : "nothing"; }

    bool running = true;
    bool atRest = false;
    std::optional<double> restStart;
    std::vector<std::string> log;
    std::vector<double> alongs;
    std::vector<std::pair<double, double>> rests;
    double dialed = 0;
    double twisted = 0;
};

/// A model stand-in that keeps control values like the real one (defaults, clamping) and
/// records every call the router makes, in order.
class FakeRouterHost : public RouterHost {
  public:
    explicit FakeRouterHost(Layout l = Layout({1440, 900}, 1.6, false)) : layoutValue(l) {}

    const Layout& layout() const override { return layoutValue; }
    double rawValue(ControlID id) const override {
        const auto it = raw.find(id);
        if (it != raw.end()) return it->second;
        return id.kind == ControlID::Kind::fader ? 1.0 : 0.5;
    }
    void setRaw(ControlID id, double v) override {
        raw[id] = std::clamp(v, 0.0, 1.0);
        char text[64];
        std::snprintf(text, sizeof text, "setRaw %s %.3f", id.text().c_str(), raw[id]);
        calls.push_back(text);
    }
    Feel activeFeel() const override { return feelValue; }
    void feel(Feedback kind) override { feedback.push_back(kind); }
    void buttonDown(ControlID id) override { calls.push_back("buttonDown " + id.text()); }
    void buttonUp(ControlID id) override { calls.push_back("buttonUp " + id.text()); }
    void scratchBegin(int d) override {
        scratching[d] = true;
        calls.push_back("scratchBegin " + std::to_string(d));
    }
    void scratchMove(int d, double seconds, double dt) override {
        calls.push_back("scratchMove " + std::to_string(d));
        scratchSeconds.push_back(seconds);
        dts.push_back(dt);
    }
    void scratchEnd(int d) override {
        scratching[d] = false;
        calls.push_back("scratchEnd " + std::to_string(d));
    }
    void bend(int d, double angle, double dt) override {
        calls.push_back("bend " + std::to_string(d));
        bendAngles.push_back(angle);
        dts.push_back(dt);
    }
    bool isPlaying(int d) const override { return playing[d]; }
    bool isScratching(int d) const override { return scratching[d]; }
    void clearBendTime(int d) override { calls.push_back("clearBendTime " + std::to_string(d)); }
    TouchTeach* teach() override { return teachFlow; }

    /// Calls that start with `prefix`.
    std::vector<std::string> callsStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }

    Layout layoutValue;
    Feel feelValue;
    std::map<ControlID, double> raw;
    std::array<bool, 2> playing{};
    std::array<bool, 2> scratching{};
    TouchTeach* teachFlow = nullptr;
    std::vector<std::string> calls;
    std::vector<Feedback> feedback;
    std::vector<double> scratchSeconds;
    std::vector<double> bendAngles;
    std::vector<double> dts;
};

} // namespace padloom
