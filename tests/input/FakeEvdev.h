#pragma once
// A fake evdev layer: event devices described as data, behind descriptors that the real
// libevdev reads. The test program answers libevdev's ioctl and read calls on these
// descriptors the way the kernel's input core and evdev handler do: it keeps each device's
// state, drops values equal to what a slot (or axis, or key) already holds, sends
// ABS_MT_SLOT only when the slot changes, drops empty frames, and on a client buffer overrun
// discards the queue and leaves SYN_DROPPED (libevdev then re-reads the state through
// EVIOCGMTSLOTS, EVIOCGKEY and EVIOCGABS). A device with force feedback takes effects like
// the input core's force-feedback layer and the HID haptics driver behind it: EVIOCSFF gives
// each new effect the lowest free id of the device's table (ENOSPC when it is full), refuses
// a type the device does not declare and a waveform it does not list (EINVAL); EVIOCRMFF
// removes one of the caller's effects (EINVAL for any other id); EV_FF events written to a
// descriptor opened for writing play an effect (EBADF on a read-only one). Every other
// descriptor goes to the real calls.

#include "FakeSysfs.h"
#include "input/HapticAbi.h"

#include <fcntl.h>
#include <linux/input.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace padloom::test {

/// One absolute axis as the driver sets it up.
struct AbsAxis {
    unsigned code = 0;
    int minimum = 0;
    int maximum = 0;
    int resolution = 0;
};

/// An input device as a driver registers it.
struct DeviceDescription {
    std::string name;
    std::uint16_t bus = BUS_I8042;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::vector<unsigned> keys;
    std::vector<unsigned> rel;
    std::vector<AbsAxis> abs;
    std::vector<unsigned> properties;
    std::map<std::string, std::string> udev; ///< udev properties of its event node
    std::vector<unsigned> ff = {};                   ///< force-feedback codes (FF_*)
    int effectLimit = 0;                             ///< effects its driver holds at once
    std::vector<HapticAbi::Waveform> waveforms = {}; ///< what its haptic actuator lists

    int slots() const;
    const AbsAxis* axis(unsigned code) const;
    bool hasKey(unsigned code) const;
    /// What sysfs shows of it.
    DeviceCaps caps() const;
};

/// A device the fake input core runs. Driver calls go in through `report`; libevdev reads
/// the other side through the descriptor `open` gives.
class FakeEvdevDevice {
  public:
    explicit FakeEvdevDevice(DeviceDescription description);
    ~FakeEvdevDevice();
    FakeEvdevDevice(const FakeEvdevDevice&) = delete;
    FakeEvdevDevice& operator=(const FakeEvdevDevice&) = delete;

    /// A descriptor for one reader, as open(2) of the node with these flags would give.
    int open(int flags = O_RDONLY);
    /// The driver reports one event (input_event()): filtered like the input core does.
    void report(unsigned type, unsigned code, int value);
    /// The driver ends a frame at `seconds` (input_sync()).
    void sync(double seconds);
    /// The device is unplugged: reads fail with ENODEV from now on.
    void unplug() { unplugged_ = true; }
    /// Size of the reader's buffer, in events (the kernel sizes it by the device).
    std::size_t bufferSize() const { return ring_.size(); }
    /// Whether a reader holds the device grabbed.
    bool grabbed() const { return grabbed_; }
    /// How often the reader's buffer overran.
    int overruns() const { return overruns_; }
    /// Events delivered to the reader so far (after filtering), for inspection.
    std::size_t delivered() const { return delivered_; }
    const DeviceDescription& description() const { return d_; }

    /// One effect that an EV_FF event started (or stopped: value 0).
    struct Played {
        int id = 0;
        int value = 0;
        HapticAbi::HapticParameters effect{};
    };
    /// Effects played so far, in order.
    const std::vector<Played>& played() const { return played_; }
    /// Effects in the device's table now.
    int effectsInPlace() const;
    /// Uploads the device took so far.
    int uploads() const { return uploads_; }
    /// The driver refuses every upload with this error (0: it takes them).
    int uploadError = 0;
    /// Writes find the device busy (EAGAIN), standing for a write that would have to wait.
    bool stallWrites = false;

    // The ioctl, read and write side, called by the interposed functions.
    int ioctl(int fd, unsigned long request, void* arg);
    long read(void* buffer, std::size_t count);
    long write(int fd, const void* buffer, std::size_t count);

  private:
    struct Effect {
        int owner = -1; ///< the descriptor that uploaded it; -1 for a free entry
        ff_effect effect{};
    };
    bool hasFf(unsigned code) const;
    int upload(int fd, ff_effect& effect);
    int erase(int fd, int id);
    void inject(const input_event& e);

    void emit(unsigned type, unsigned code, int value);
    void pass(const input_event& e);
    int mtValue(unsigned code, int slot) const;

    DeviceDescription d_;
    std::map<unsigned, std::vector<int>> mt_; ///< per MT code, one value per slot
    std::map<unsigned, int> abs_;             ///< non-MT axis values
    std::vector<bool> keysDown_;
    int driverSlot_ = 0;
    int emittedSlot_ = 0;
    std::vector<input_event> frame_; ///< events of the frame being reported
    double now_ = 0;
    std::vector<input_event> ring_;
    std::size_t head_ = 0, tail_ = 0, packetHead_ = 0;
    int fds_[2] = {-1, -1};
    bool grabbed_ = false;
    bool unplugged_ = false;
    std::size_t delivered_ = 0;
    int overruns_ = 0;
    std::vector<Effect> effects_;
    std::vector<Played> played_;
    int uploads_ = 0;
};

} // namespace padloom::test
