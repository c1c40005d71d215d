// A stand-in for the PortMidi library, preloaded into Mixxx by the end-to-end test: this
// machine has no ALSA sequencer, so PortMidi would find no devices at all. It implements
// the PortMidi calls Mixxx makes and presents three devices, as PortMidi on the sequencer
// would present our program and a second controller:
//   0  "Padloom"        input  (our virtual source)
//   1  "Control Probe"  input  (the test's questions to the probe mapping)
//   2  "Control Probe"  output (the probe mapping's answers)
//   3  "Padloom"        output (our input, which Mixxx's feedback goes to)
// The test drives the inputs over a Unix socket named by PADLOOM_PORTMIDI_STANDIN: records
// of four bytes (device, status, data 1, data 2), delivered in the order they came, across
// both inputs. Whatever Mixxx writes to the probe's output goes back down the same socket
// as raw MIDI bytes; what it writes to our input goes as records of four bytes too, 0xFD
// (a status byte MIDI leaves undefined, so never among the probe's bytes) and the message.
//
// The types below follow PortMidi's public description (portmidi.h of PortMidi 217); only
// the calls Mixxx 2.3 uses exist.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

extern "C" {

typedef int PmDeviceID;
typedef int32_t PmMessage;
typedef int32_t PmTimestamp;
typedef PmTimestamp (*PmTimeProcPtr)(void* timeInfo);
typedef void PortMidiStream;

typedef enum {
    pmNoError = 0,
    pmNoData = 0,
    pmGotData = 1,
    pmHostError = -10000,
    pmInvalidDeviceId,
    pmInsufficientMemory,
    pmBufferTooSmall,
    pmBufferOverflow,
    pmBadPtr,
    pmBadData,
    pmInternalError,
    pmBufferMaxSize
} PmError;

typedef struct {
    int structVersion;
    const char* interf;
    const char* name;
    int input;
    int output;
    int opened;
} PmDeviceInfo;

typedef struct {
    PmMessage message;
    PmTimestamp timestamp;
} PmEvent;

} // extern "C"

namespace {

constexpr int kDevices = 4;
PmDeviceInfo devices[kDevices] = {
    {1, "ALSA", "Padloom", 1, 0, 0},
    {1, "ALSA", "Control Probe", 1, 0, 0},
    {1, "ALSA", "Control Probe", 0, 1, 0},
    {1, "ALSA", "Padloom", 0, 1, 0},
};
constexpr int kPadloomOutput = 3;
constexpr std::uint8_t kFeedbackRecord = 0xFD;

struct Stream {
    int device;
};
Stream streams[kDevices] = {{0}, {1}, {2}, {3}};

struct Record {
    std::uint8_t device, status, d1, d2;
};

std::mutex queueMutex;
std::deque<Record> queue;
std::mutex writeMutex;
std::atomic<int> socketFd{-1};
std::once_flag connected;
const auto started = std::chrono::steady_clock::now();

PmTimestamp nowMillis() {
    return static_cast<PmTimestamp>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
}

void readLoop(int fd) {
    std::uint8_t record[4];
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(fd, record + have, sizeof record - have);
        if (n <= 0) return;
        have += static_cast<std::size_t>(n);
        if (have < sizeof record) continue;
        have = 0;
        std::lock_guard lock(queueMutex);
        queue.push_back({record[0], record[1], record[2], record[3]});
    }
}

void connectOnce() {
    std::call_once(connected, [] {
        const char* path = std::getenv("PADLOOM_PORTMIDI_STANDIN");
        if (!path) return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        socketFd = fd;
        std::thread(readLoop, fd).detach();
    });
}

void writeAll(const std::uint8_t* bytes, std::size_t n) {
    const int fd = socketFd.load();
    if (fd < 0) return;
    std::lock_guard lock(writeMutex);
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done <= 0) return;
        bytes += done;
        n -= static_cast<std::size_t>(done);
    }
}

Stream* streamOf(PortMidiStream* stream) {
    return static_cast<Stream*>(stream);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) PmError Pm_Initialize(void) {
    connectOnce();
    return pmNoError;
}

__attribute__((visibility("default"))) PmError Pm_Terminate(void) {
    return pmNoError;
}

__attribute__((visibility("default"))) int Pm_CountDevices(void) {
    connectOnce();
    return kDevices;
}

__attribute__((visibility("default"))) const PmDeviceInfo* Pm_GetDeviceInfo(PmDeviceID id) {
    return id >= 0 && id < kDevices ? &devices[id] : nullptr;
}

__attribute__((visibility("default"))) const char* Pm_GetErrorText(PmError error) {
    switch (error) {
    case pmNoError:
        return "";
    case pmInvalidDeviceId:
        return "invalid device id";
    case pmBadPtr:
        return "bad stream";
    default:
        return "stand-in error";
    }
}

__attribute__((visibility("default"))) PmError Pm_OpenInput(PortMidiStream** stream, PmDeviceID id,
                                                            void*, int32_t, PmTimeProcPtr, void*) {
    if (!stream) return pmBadPtr;
    if (id < 0 || id >= kDevices || !devices[id].input) return pmInvalidDeviceId;
    devices[id].opened = 1;
    *stream = &streams[id];
    return pmNoError;
}

__attribute__((visibility("default"))) PmError Pm_OpenOutput(PortMidiStream** stream, PmDeviceID id,
                                                             void*, int32_t, PmTimeProcPtr, void*,
                                                             int32_t) {
    if (!stream) return pmBadPtr;
    if (id < 0 || id >= kDevices || !devices[id].output) return pmInvalidDeviceId;
    devices[id].opened = 1;
    *stream = &streams[id];
    return pmNoError;
}

__attribute__((visibility("default"))) PmError Pm_Close(PortMidiStream* stream) {
    if (!stream) return pmBadPtr;
    devices[streamOf(stream)->device].opened = 0;
    return pmNoError;
}

// Only the records at the head of the shared queue that belong to this input: a question to
// the probe is never read before the messages that were sent ahead of it.
__attribute__((visibility("default"))) PmError Pm_Poll(PortMidiStream* stream) {
    if (!stream) return pmBadPtr;
    std::lock_guard lock(queueMutex);
    return !queue.empty() && queue.front().device == streamOf(stream)->device ? pmGotData
                                                                              : pmNoData;
}

__attribute__((visibility("default"))) int Pm_Read(PortMidiStream* stream, PmEvent* buffer,
                                                   int32_t length) {
    if (!stream || !buffer) return pmBadPtr;
    const int device = streamOf(stream)->device;
    const PmTimestamp now = nowMillis();
    int count = 0;
    std::lock_guard lock(queueMutex);
    while (count < length && !queue.empty() && queue.front().device == device) {
        const Record r = queue.front();
        queue.pop_front();
        buffer[count].message = static_cast<PmMessage>(r.status | (r.d1 << 8) | (r.d2 << 16));
        buffer[count].timestamp = now;
        ++count;
    }
    return count;
}

__attribute__((visibility("default"))) PmError Pm_WriteShort(PortMidiStream* stream, PmTimestamp,
                                                             PmMessage message) {
    if (!stream) return pmBadPtr;
    const std::uint8_t bytes[4] = {kFeedbackRecord, static_cast<std::uint8_t>(message & 0xFF),
                                   static_cast<std::uint8_t>((message >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((message >> 16) & 0xFF)};
    if (streamOf(stream)->device == kPadloomOutput)
        writeAll(bytes, sizeof bytes);
    else
        writeAll(bytes + 1, sizeof bytes - 1);
    return pmNoError;
}

__attribute__((visibility("default"))) PmError Pm_WriteSysEx(PortMidiStream* stream, PmTimestamp,
                                                             unsigned char* message) {
    if (!stream || !message) return pmBadPtr;
    std::size_t n = 0;
    while (message[n] != 0xF7)
        ++n;
    writeAll(message, n + 1);
    return pmNoError;
}

} // extern "C"
