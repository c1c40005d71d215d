#pragma once
// One touchpad on a machine: sysfs and udev describe it, the fake input core runs it, and the
// real reader, pad mode, router adapter, touch router and model play on it.

#include "DeviceTable.h"
#include "FakeDriver.h"
#include "FakeEvdev.h"
#include "FakeSysfs.h"
#include "FakeUdev.h"
#include "PadFakes.h"
#include "core/AppModel.h"
#include "input/EvdevTouchpad.h"
#include "input/PadModeController.h"
#include "input/TouchPadRouter.h"
#include "support/ModelFixtures.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace padloom::test {

/// A window whose surface is the model's current layout.
class ModelHost : public FakeHost {
  public:
    explicit ModelHost(AppModel& m) : model(m) {}
    PadSurface surface() const override { return PadSurface::of(model.layout()); }
    void relayout() override {
        FakeHost::relayout();
        model.relayout();
    }
    AppModel& model;
};

inline const TableDevice& device(const std::string& name) {
    for (const auto& d : deviceTable())
        if (d.description.name == name) return d;
    throw std::runtime_error("no such device " + name);
}

inline constexpr int kEvent = 4;

/// One device on a machine: sysfs, udev, the fake core, the reader and pad mode over a model
/// with a 30-second track on each deck.
class Rig {
  public:
    explicit Rig(const TableDevice& td)
        : dev(td.description), driver(dev, td.filling), host(*makeModel()) {
        sys.add(kEvent, td.description.caps());
        udev.devices["event" + std::to_string(kEvent)] = td.description.udev;
        EvdevTouchpad::Options o{sys.classInput(), "/dev/input",
                                 [this](const char* path, int flags) {
                                     opened.emplace_back(path);
                                     openFlags.push_back(flags);
                                     if (refuseWriting && (flags & O_ACCMODE) != O_RDONLY) {
                                         errno = EACCES;
                                         return -1;
                                     }
                                     return dev.open(flags);
                                 },
                                 &udev,
                                 [this](const std::string& line) { logLines.push_back(line); }};
        touchpad = std::make_unique<EvdevTouchpad>(o);
        router = std::make_unique<TouchPadRouter>(*model);
        pad = std::make_unique<PadModeController>(*model, *touchpad, host, *router,
                                                  [this] { return now; });
    }
    AppModel* makeModel() {
        AppModel::Services services;
        services.uptime = [this] { return now; };
        model = AppModel::create(false, std::move(services));
        model->install(0, makeTrack(30));
        model->install(1, makeTrack(30));
        model->frame({1440, 900}, 1000);
        return model.get();
    }

    /// Enters pad mode and lets one finger settle the pad's shape on an empty corner.
    bool enter() {
        pad->setPadMode(true);
        if (!model->padMode()) return false;
        frame({{99, 0.002, 0.002}}, t += 0.02);
        frame({}, t += 0.3);
        model->touchLog.lines.clear();
        return true;
    }
    /// A finger at a surface point.
    Finger at(int who, Point p, bool palm = false, bool hover = false) const {
        const Rect& s = model->layout().surface;
        return {who, (p.x - s.minX()) / s.width(), (p.y - s.minY()) / s.height(), hover, palm};
    }
    /// The driver reports the fingers; pad mode reads them; the model ticks.
    void frame(const std::vector<Finger>& fingers, double time) {
        now = time;
        driver.frame(fingers, time);
        pad->deviceReadable();
        model->frame({1440, 900}, 1000 + time);
    }
    /// Holds the fingers for `seconds` in 16 ms frames.
    void hold(const std::vector<Finger>& fingers, double seconds) {
        for (double end = t + seconds; t < end;)
            frame(fingers, t += 0.016);
    }
    std::size_t held() const { return model->router().touches().size(); }
    bool logged(const std::string& part) const {
        const auto& l = model->touchLog.lines;
        return std::any_of(l.begin(), l.end(),
                           [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }
    const Layout& L() const { return model->layout(); }

    double now = 10;
    double t = 10;
    FakeSysfs sys;
    FakeUdev udev;
    FakeEvdevDevice dev;
    FakeDriver driver;
    std::shared_ptr<AppModel> model;
    ModelHost host;
    std::unique_ptr<EvdevTouchpad> touchpad;
    std::unique_ptr<TouchPadRouter> router;
    std::unique_ptr<PadModeController> pad;
    std::vector<std::string> opened;
    std::vector<int> openFlags;        ///< the flags of each open, in order
    bool refuseWriting = false;        ///< the node may be read but not written
    std::vector<std::string> logLines; ///< what the reader logged
};

inline std::vector<const TableDevice*> touchpads() {
    std::vector<const TableDevice*> out;
    for (const auto& d : deviceTable())
        if (d.touchpad) out.push_back(&d);
    return out;
}

} // namespace padloom::test
