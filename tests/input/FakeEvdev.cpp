#include "FakeEvdev.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace padloom::test {

namespace {

struct Open {
    FakeEvdevDevice* device;
    ino_t inode; // the descriptor number may be reused after a close we do not see
    bool writable;
};

std::map<int, Open>& registry() {
    static std::map<int, Open> r;
    return r;
}

const Open* openOf(int fd) {
    auto& r = registry();
    const auto it = r.find(fd);
    if (it == r.end()) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_ino != it->second.inode) {
        r.erase(it);
        return nullptr;
    }
    return &it->second;
}

FakeEvdevDevice* deviceOf(int fd) {
    const Open* o = openOf(fd);
    return o ? o->device : nullptr;
}

// The vendor range of the haptics page's waveform usages.
constexpr std::uint16_t kVendorWaveformFirst = 0x2001, kVendorWaveformLast = 0x2fff;

bool isMt(unsigned code) { return code >= ABS_MT_TOUCH_MAJOR && code <= ABS_MT_TOOL_Y; }

void setBit(std::vector<unsigned char>& bytes, unsigned bit) {
    if (bit / 8 >= bytes.size()) bytes.resize(bit / 8 + 1, 0);
    bytes[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
}

/// A bitmap as sysfs prints it: 64-bit words, most significant first, leading zero words
/// left out.
std::string sysfsBitmap(const std::vector<unsigned>& bits) {
    std::vector<unsigned long long> words(1, 0);
    for (const unsigned b : bits) {
        if (b / 64 >= words.size()) words.resize(b / 64 + 1, 0);
        words[b / 64] |= 1ULL << (b % 64);
    }
    std::size_t top = words.size() - 1;
    while (top > 0 && words[top] == 0)
        --top;
    std::string text;
    for (std::size_t i = top + 1; i-- > 0;) {
        char word[24];
        std::snprintf(word, sizeof word, "%llx", words[i]);
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

/// Copies a bitmap into an ioctl buffer of `len` bytes; the byte count copied.
int copyBits(void* arg, unsigned len, const std::vector<unsigned>& bits) {
    std::vector<unsigned char> bytes;
    for (const unsigned b : bits)
        setBit(bytes, b);
    std::memset(arg, 0, len);
    const auto n = std::min<std::size_t>(len, bytes.size());
    if (n > 0) std::memcpy(arg, bytes.data(), n);
    return static_cast<int>(len);
}

std::size_t roundUpToPowerOfTwo(std::size_t n) { return std::bit_ceil(n); }

} // namespace

int DeviceDescription::slots() const {
    const AbsAxis* s = axis(ABS_MT_SLOT);
    return s ? s->maximum + 1 : 0;
}

const AbsAxis* DeviceDescription::axis(unsigned code) const {
    const auto it =
        std::find_if(abs.begin(), abs.end(), [&](const AbsAxis& a) { return a.code == code; });
    return it == abs.end() ? nullptr : &*it;
}

bool DeviceDescription::hasKey(unsigned code) const {
    return std::find(keys.begin(), keys.end(), code) != keys.end();
}

DeviceCaps DeviceDescription::caps() const {
    std::vector<unsigned> ev{EV_SYN};
    if (!keys.empty()) ev.push_back(EV_KEY);
    if (!rel.empty()) ev.push_back(EV_REL);
    if (!abs.empty()) ev.push_back(EV_ABS);
    std::vector<unsigned> absBits;
    for (const auto& a : abs)
        absBits.push_back(a.code);
    if (!ff.empty()) ev.push_back(EV_FF);
    DeviceCaps c;
    c.name = name;
    c.ev = sysfsBitmap(ev);
    c.key = sysfsBitmap(keys);
    c.abs = sysfsBitmap(absBits);
    c.properties = sysfsBitmap(properties);
    c.bus = bus;
    c.vendor = vendor;
    c.product = product;
    if (!ff.empty()) c.ff = sysfsBitmap(ff);
    return c;
}

FakeEvdevDevice::FakeEvdevDevice(DeviceDescription description)
    : d_(std::move(description)), keysDown_(KEY_CNT, false) {
    const int slots = std::max(d_.slots(), 1);
    std::size_t mtAxes = 0, otherAxes = 0;
    for (const auto& a : d_.abs) {
        if (isMt(a.code)) {
            mt_[a.code].assign(static_cast<std::size_t>(slots), a.code == ABS_MT_TRACKING_ID ? -1 : 0);
            ++mtAxes;
        } else if (a.code != ABS_MT_SLOT) {
            abs_[a.code] = 0;
            ++otherAxes;
        }
    }
    // evdev sizes a reader's buffer for eight packets of the size the input core expects
    // from the device (every slot's axes plus the other axes and keys), at least 64 events,
    // rounded up to a power of two.
    const std::size_t packet = static_cast<std::size_t>(slots) * (mtAxes + 1) + otherAxes +
                               d_.keys.size() + 1;
    ring_.resize(roundUpToPowerOfTwo(std::max<std::size_t>(packet * 8, 64)));
    effects_.resize(static_cast<std::size_t>(std::max(d_.effectLimit, 0)));
}

FakeEvdevDevice::~FakeEvdevDevice() {
    auto& r = registry();
    for (auto it = r.begin(); it != r.end();) {
        it = it->second.device == this ? r.erase(it) : std::next(it);
    }
    if (fds_[1] >= 0) ::close(fds_[1]);
}

int FakeEvdevDevice::open(int flags) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = ends[1]; // kept open so the read end's inode stays this device's
    struct stat st {};
    ::fstat(ends[0], &st);
    registry()[ends[0]] = {this, st.st_ino, (flags & O_ACCMODE) != O_RDONLY};
    head_ = tail_ = packetHead_ = 0;
    return ends[0];
}

int FakeEvdevDevice::mtValue(unsigned code, int slot) const {
    const auto it = mt_.find(code);
    if (it == mt_.end() || slot < 0 || slot >= static_cast<int>(it->second.size())) return 0;
    return it->second[static_cast<std::size_t>(slot)];
}

void FakeEvdevDevice::report(unsigned type, unsigned code, int value) {
    if (type == EV_KEY) {
        if (!d_.hasKey(code) || keysDown_[code] == (value != 0)) return;
        keysDown_[code] = value != 0;
        emit(type, code, value != 0);
        return;
    }
    if (type != EV_ABS || !d_.axis(code)) return;
    if (code == ABS_MT_SLOT) {
        if (value >= 0 && value < d_.slots()) driverSlot_ = value;
        return; // sent only in front of an event for another slot
    }
    if (isMt(code)) {
        auto& values = mt_[code];
        const auto slot = static_cast<std::size_t>(driverSlot_);
        if (values[slot] == value) return;
        values[slot] = value;
        if (driverSlot_ != emittedSlot_) {
            emittedSlot_ = driverSlot_;
            emit(EV_ABS, ABS_MT_SLOT, driverSlot_);
        }
        emit(type, code, value);
        return;
    }
    if (abs_[code] == value) return;
    abs_[code] = value;
    emit(type, code, value);
}

void FakeEvdevDevice::emit(unsigned type, unsigned code, int value) {
    input_event e{};
    e.type = static_cast<__u16>(type);
    e.code = static_cast<__u16>(code);
    e.value = value;
    frame_.push_back(e);
}

void FakeEvdevDevice::sync(double seconds) {
    now_ = seconds;
    if (frame_.empty()) return; // an empty frame is not passed on
    emit(EV_SYN, SYN_REPORT, 0);
    const double whole = std::floor(now_);
    for (input_event e : frame_) {
        e.input_event_sec = static_cast<decltype(e.input_event_sec)>(whole);
        e.input_event_usec =
            static_cast<decltype(e.input_event_usec)>(std::lround((now_ - whole) * 1e6));
        pass(e);
    }
    frame_.clear();
}

void FakeEvdevDevice::pass(const input_event& e) {
    const std::size_t mask = ring_.size() - 1;
    ring_[head_] = e;
    head_ = (head_ + 1) & mask;
    if (head_ == tail_) {
        // Full: everything unread is dropped, leaving SYN_DROPPED and the newest event.
        tail_ = (head_ - 2) & mask;
        input_event dropped = e;
        dropped.type = EV_SYN;
        dropped.code = SYN_DROPPED;
        dropped.value = 0;
        ring_[tail_] = dropped;
        packetHead_ = tail_;
        ++overruns_;
    }
    if (e.type == EV_SYN && e.code == SYN_REPORT) packetHead_ = head_;
}

long FakeEvdevDevice::read(void* buffer, std::size_t count) {
    if (unplugged_) {
        errno = ENODEV;
        return -1;
    }
    if (count < sizeof(input_event)) {
        errno = EINVAL;
        return -1;
    }
    auto* out = static_cast<input_event*>(buffer);
    std::size_t n = 0;
    const std::size_t mask = ring_.size() - 1;
    while (n < count / sizeof(input_event) && tail_ != packetHead_) {
        out[n++] = ring_[tail_];
        tail_ = (tail_ + 1) & mask;
    }
    if (n == 0) {
        errno = EAGAIN;
        return -1;
    }
    delivered_ += n;
    return static_cast<long>(n * sizeof(input_event));
}

int FakeEvdevDevice::ioctl(int fd, unsigned long request, void* arg) {
    if (unplugged_) {
        errno = ENODEV;
        return -1;
    }
    const unsigned type = _IOC_TYPE(request), nr = _IOC_NR(request), len = _IOC_SIZE(request);
    const unsigned dir = _IOC_DIR(request);
    if (type != 'E') {
        errno = ENOTTY;
        return -1;
    }
    if (request == EVIOCGRAB) {
        const bool want = reinterpret_cast<std::intptr_t>(arg) != 0;
        if (want && grabbed_) {
            errno = EBUSY;
            return -1;
        }
        grabbed_ = want;
        return 0;
    }
    if (request == EVIOCSCLOCKID) return 0;
    if (request == EVIOCSFF) {
        ff_effect effect{};
        std::memcpy(&effect, arg, sizeof effect);
        if (const int error = upload(fd, effect)) {
            errno = error;
            return -1;
        }
        // The kernel hands back the id only.
        std::memcpy(static_cast<char*>(arg) + offsetof(ff_effect, id), &effect.id, sizeof effect.id);
        return 0;
    }
    if (request == EVIOCRMFF) {
        if (const int error = erase(fd, static_cast<int>(reinterpret_cast<std::uintptr_t>(arg)))) {
            errno = error;
            return -1;
        }
        return 0;
    }
    if (request == EVIOCGEFFECTS) {
        *static_cast<int*>(arg) = d_.ff.empty() ? 0 : d_.effectLimit;
        return 0;
    }
    if (request == EVIOCGVERSION) {
        *static_cast<int*>(arg) = EV_VERSION;
        return 0;
    }
    if (request == EVIOCGID) {
        input_id id{};
        id.bustype = d_.bus;
        id.vendor = d_.vendor;
        id.product = d_.product;
        std::memcpy(arg, &id, sizeof id);
        return 0;
    }
    if (dir != _IOC_READ) {
        errno = EINVAL;
        return -1;
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        const auto n = std::min<std::size_t>(len - 1, d_.name.size());
        std::memcpy(arg, d_.name.data(), n);
        static_cast<char*>(arg)[n] = 0;
        return static_cast<int>(n + 1);
    }
    if (nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0))) {
        errno = ENOENT;
        return -1;
    }
    if (nr == _IOC_NR(EVIOCGPROP(0))) return copyBits(arg, len, d_.properties);
    if (nr == _IOC_NR(EVIOCGKEY(0))) {
        std::vector<unsigned> down;
        for (unsigned k = 0; k < keysDown_.size(); ++k)
            if (keysDown_[k]) down.push_back(k);
        return copyBits(arg, len, down);
    }
    if (nr == _IOC_NR(EVIOCGLED(0)) || nr == _IOC_NR(EVIOCGSW(0)) || nr == _IOC_NR(EVIOCGSND(0)))
        return copyBits(arg, len, {});
    if (nr == _IOC_NR(EVIOCGMTSLOTS(0))) {
        auto* values = static_cast<__s32*>(arg);
        const auto code = static_cast<unsigned>(values[0]);
        const unsigned n = len / sizeof(__s32) - 1;
        for (unsigned i = 0; i < n; ++i)
            values[i + 1] = mtValue(code, static_cast<int>(i));
        return 0;
    }
    if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr < _IOC_NR(EVIOCGBIT(EV_MAX + 1, 0))) {
        const unsigned ev = nr - _IOC_NR(EVIOCGBIT(0, 0));
        const DeviceCaps c = d_.caps();
        std::vector<unsigned> bits;
        switch (ev) {
        case 0:
            bits = {EV_SYN};
            if (!d_.keys.empty()) bits.push_back(EV_KEY);
            if (!d_.rel.empty()) bits.push_back(EV_REL);
            if (!d_.abs.empty()) bits.push_back(EV_ABS);
            if (!d_.ff.empty()) bits.push_back(EV_FF);
            break;
        case EV_KEY:
            bits = d_.keys;
            break;
        case EV_REL:
            bits = d_.rel;
            break;
        case EV_ABS:
            for (const auto& a : d_.abs)
                bits.push_back(a.code);
            break;
        case EV_FF:
            bits = d_.ff;
            break;
        default:
            break;
        }
        return copyBits(arg, len, bits);
    }
    if (nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(ABS_CNT))) {
        const unsigned code = nr - _IOC_NR(EVIOCGABS(0));
        const AbsAxis* a = d_.axis(code);
        if (!a) {
            errno = EINVAL;
            return -1;
        }
        input_absinfo info{};
        info.minimum = a->minimum;
        info.maximum = a->maximum;
        info.resolution = a->resolution;
        info.value = code == ABS_MT_SLOT ? emittedSlot_
                     : isMt(code)        ? mtValue(code, emittedSlot_)
                                         : abs_[code];
        std::memcpy(arg, &info, std::min<std::size_t>(len, sizeof info));
        return 0;
    }
    errno = EINVAL;
    return -1;
}

bool FakeEvdevDevice::hasFf(unsigned code) const {
    return std::find(d_.ff.begin(), d_.ff.end(), code) != d_.ff.end();
}

int FakeEvdevDevice::effectsInPlace() const {
    return static_cast<int>(std::count_if(effects_.begin(), effects_.end(),
                                          [](const Effect& e) { return e.owner >= 0; }));
}

int FakeEvdevDevice::upload(int fd, ff_effect& effect) {
    if (d_.ff.empty()) return ENOSYS;
    if (effect.type < HapticAbi::kFirstEffectType || effect.type > FF_EFFECT_MAX ||
        !hasFf(effect.type))
        return EINVAL;
    std::size_t id = 0;
    if (effect.id == -1) {
        while (id < effects_.size() && effects_[id].owner >= 0)
            ++id;
        if (id == effects_.size()) return ENOSPC;
    } else {
        // Changing an effect: it must be the caller's and keep its type.
        if (effect.id < 0 || static_cast<std::size_t>(effect.id) >= effects_.size() ||
            effects_[static_cast<std::size_t>(effect.id)].owner < 0)
            return EINVAL;
        id = static_cast<std::size_t>(effect.id);
        if (effects_[id].owner != fd) return EACCES;
        if (effects_[id].effect.type != effect.type) return EINVAL;
    }
    // The driver's part.
    if (uploadError) return uploadError;
    if (effect.type == HapticAbi::kHapticEffect) {
        const auto usage = HapticAbi::hapticParameters(effect).hidUsage;
        // A vendor waveform must name the device's vendor page, which this one has none of.
        if (usage >= kVendorWaveformFirst && usage <= kVendorWaveformLast) return EINVAL;
        // None and stop are always there; the rest must be on the device's list.
        const bool listed =
            usage == static_cast<std::uint16_t>(HapticAbi::Waveform::none) ||
            usage == static_cast<std::uint16_t>(HapticAbi::Waveform::stop) ||
            std::any_of(d_.waveforms.begin(), d_.waveforms.end(), [&](HapticAbi::Waveform w) {
                return static_cast<std::uint16_t>(w) == usage;
            });
        if (!listed) return EINVAL;
    }
    effect.id = static_cast<__s16>(id);
    effects_[id] = {fd, effect};
    ++uploads_;
    return 0;
}

int FakeEvdevDevice::erase(int fd, int id) {
    if (d_.ff.empty()) return ENOSYS;
    if (id < 0 || static_cast<std::size_t>(id) >= effects_.size() ||
        effects_[static_cast<std::size_t>(id)].owner < 0)
        return EINVAL;
    Effect& e = effects_[static_cast<std::size_t>(id)];
    if (e.owner != fd) return EACCES;
    e.owner = -1;
    return 0;
}

long FakeEvdevDevice::write(int fd, const void* buffer, std::size_t count) {
    const Open* o = openOf(fd);
    if (!o || !o->writable) {
        errno = EBADF;
        return -1;
    }
    if (count != 0 && count < sizeof(input_event)) {
        errno = EINVAL;
        return -1;
    }
    if (unplugged_) {
        errno = ENODEV;
        return -1;
    }
    if (stallWrites) {
        errno = EAGAIN;
        return -1;
    }
    std::size_t done = 0;
    for (; done + sizeof(input_event) <= count; done += sizeof(input_event)) {
        input_event e{};
        std::memcpy(&e, static_cast<const char*>(buffer) + done, sizeof e);
        inject(e);
    }
    return static_cast<long>(done);
}

void FakeEvdevDevice::inject(const input_event& e) {
    // Force feedback goes to the device; any other event a program writes would be passed
    // on to readers, which this device's tests never do.
    if (e.type != EV_FF || d_.ff.empty() || e.value < 0) return;
    if (e.code == FF_GAIN || e.code == FF_AUTOCENTER) return; // not declared by these devices
    if (e.code >= effects_.size() || effects_[e.code].owner < 0) return;
    played_.push_back({e.code, e.value, HapticAbi::hapticParameters(effects_[e.code].effect)});
}

} // namespace padloom::test

// The interposed calls: the test program's definitions come before the C library's for
// every library it loads, libevdev included.
extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (auto* device = padloom::test::deviceOf(fd)) return device->ioctl(fd, request, arg);
    using Real = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (auto* device = padloom::test::deviceOf(fd)) return device->read(buffer, count);
    using Real = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "read"));
    return real(fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (auto* device = padloom::test::deviceOf(fd)) return device->write(fd, buffer, count);
    using Real = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "write"));
    return real(fd, buffer, count);
}
