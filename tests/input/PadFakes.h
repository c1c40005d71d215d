#pragma once
// Fakes of the touchpad, the window and the touch router that record what pad mode asks.

#include "input/PadDevice.h"
#include "input/PadHost.h"
#include "input/PadRouter.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace padloom::test {

class FakeDevice : public PadDevice {
  public:
    PadAccess acquire() override {
        ++acquired;
        if (access == PadAccess::ready) held = true;
        return access;
    }
    void release() override {
        if (held) ++released;
        held = false;
    }
    int fd() const override { return held ? 17 : -1; }
    bool read(const std::function<void(const PadFrame&)>& sink) override {
        std::deque<PadFrame> now;
        now.swap(pending);
        if (gone) held = false;
        for (const auto& f : now)
            sink(f);
        return !gone;
    }

    PadHaptics haptics() const override { return hapticState; }
    bool playHaptic(HapticPattern pattern) override {
        if (!held || hapticState != PadHaptics::ready) return false;
        playedPatterns.push_back(pattern);
        return true;
    }

    PadAccess access = PadAccess::ready;
    PadHaptics hapticState = PadHaptics::none;
    std::vector<HapticPattern> playedPatterns;
    int acquired = 0;
    int released = 0;
    bool held = false;
    bool gone = false;
    std::deque<PadFrame> pending;
};

/// A surface of 800 × 500 points at (100, 60), unit 500.
inline PadSurface testSurface() {
    PadSurface s;
    s.minX = 100;
    s.minY = 60;
    s.width = 800;
    s.height = 500;
    s.unit = 500;
    s.aspect = 1.6;
    return s;
}

class FakeHost : public PadHost {
  public:
    bool hasWindow() const override { return window; }
    PadSurface surface() const override { return surf; }
    void parkPointer(PadSurface::Point at) override { calls.push_back("park " + point(at)); }
    void hideCursor() override { calls.emplace_back("hide"); }
    void showCursor() override { calls.emplace_back("show"); }
    void endPointerInteraction(double) override { calls.emplace_back("endPointer"); }
    void relayout() override { calls.emplace_back("relayout"); }
    bool shiftHeld() const override { return shift; }
    void watchDevice(int fd) override { calls.push_back("watch " + std::to_string(fd)); }
    void explain(const std::string& text) override { explained.push_back(text); }

    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    static std::string point(PadSurface::Point p) {
        return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }

    bool window = true;
    bool shift = false;
    PadSurface surf = testSurface();
    std::vector<std::string> calls;
    std::vector<std::string> explained;
};

/// Holds contacts like the router: reconcile ends the missing, endAll ends everything.
class FakeRouter : public PadRouter {
  public:
    struct Call {
        std::string what;
        std::int64_t id = 0;
        PadSurface::Point at{};
        double time = 0;
    };
    void began(std::int64_t id, PadSurface::Point at, double time) override {
        calls.push_back({"began", id, at, time});
        touches[id] = capture;
    }
    void moved(std::int64_t id, PadSurface::Point to, double time) override {
        calls.push_back({"moved", id, to, time});
    }
    void ended(std::int64_t id, double time) override {
        calls.push_back({"ended", id, {}, time});
        touches.erase(id);
    }
    void reconcile(const std::vector<std::int64_t>& live, double time) override {
        lastLive = live;
        std::vector<std::int64_t> gone;
        for (const auto& [id, c] : touches) {
            if (std::find(live.begin(), live.end(), id) == live.end()) gone.push_back(id);
        }
        for (const auto id : gone)
            ended(id, time);
    }
    void endAll() override {
        ++endAllCalls;
        while (!touches.empty())
            ended(touches.begin()->first, 1.7976931348623157e308);
    }
    std::optional<std::string> captureText(std::int64_t id) const override {
        const auto it = touches.find(id);
        if (it == touches.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> gripTexts() const override { return grips; }

    std::vector<std::string> named(const std::string& what) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.what == what) out.push_back(std::to_string(c.id));
        }
        return out;
    }

    std::string capture = "none"; ///< capture given to the next landing
    std::vector<std::string> grips;
    std::map<std::int64_t, std::string> touches;
    std::vector<Call> calls;
    std::vector<std::int64_t> lastLive;
    int endAllCalls = 0;
};

} // namespace padloom::test
