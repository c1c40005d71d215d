// Real-time scheduling for an audio thread: the process's own right first, then rtkit's
// MakeThreadRealtime over D-Bus (org.freedesktop.RealtimeKit1).
#include "output/RealtimeThread.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace padloom {
namespace {

constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
constexpr int kBusTimeoutMs = 300; // rtkit answers in milliseconds; a hung bus must not hold the window

bool ownRight(pid_t tid, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    // Threads it forks go back to normal scheduling.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
    // Without CAP_SYS_NICE the limit is the ceiling: ask for what it allows.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
    param.sched_priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(priority)));
    return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

class Bus {
public:
    Bus() {
        dbus_error_init(&error_);
        connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error_);
        if (connection_) dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    }
    ~Bus() {
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
        dbus_error_free(&error_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool ok() const { return connection_ != nullptr; }
    std::string why() const { return error_.message ? error_.message : "no answer"; }

    /// One of rtkit's integer properties; false with `why` set when it cannot be read.
    bool property(const char* name, std::int64_t& value) {
        DBusMessage* call = dbus_message_new_method_call(kRtkitName, kRtkitPath, "org.freedesktop.DBus.Properties", "Get");
        if (!call) return false;
        const char* interface = kRtkitName;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = send(call);
        if (!reply) return false;
        DBusMessageIter top, variant;
        bool read = false;
        if (dbus_message_iter_init(reply, &top) && dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&top, &variant);
            const int type = dbus_message_iter_get_arg_type(&variant);
            if (type == DBUS_TYPE_INT32) {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
                read = true;
            } else if (type == DBUS_TYPE_INT64) {
                dbus_int64_t v = 0;
                dbus_message_iter_get_basic(&variant, &v);
                value = v;
                read = true;
            }
        }
        dbus_message_unref(reply);
        return read;
    }

    bool makeRealtime(pid_t tid, int priority) {
        DBusMessage* call = dbus_message_new_method_call(kRtkitName, kRtkitPath, kRtkitName, "MakeThreadRealtime");
        if (!call) return false;
        const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
        const dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID);
        DBusMessage* reply = send(call);
        if (!reply) return false;
        dbus_message_unref(reply);
        return true;
    }

private:
    DBusMessage* send(DBusMessage* call) {
        dbus_error_free(&error_);
        dbus_error_init(&error_);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, kBusTimeoutMs, &error_);
        dbus_message_unref(call);
        return reply;
    }

    DBusError error_{};
    DBusConnection* connection_ = nullptr;
};

std::string viaRtkit(pid_t tid, int priority) {
    Bus bus;
    if (!bus.ok()) return "no system bus for rtkit (" + bus.why() + ")";
    std::int64_t most = 0, rtTimeMax = 0;
    if (!bus.property("MaxRealtimePriority", most) || !bus.property("RTTimeUSecMax", rtTimeMax))
        return "rtkit does not answer (" + bus.why() + ")";
    // rtkit grants it only to a process that has bounded how long a real-time thread may run
    // without sleeping, so a runaway one cannot freeze the machine.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(rtTimeMax))) {
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(rtTimeMax);
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return std::string("the real-time time limit cannot be set (") + std::strerror(errno) + ")";
    }
    if (!bus.makeRealtime(tid, static_cast<int>(std::min<std::int64_t>(most, priority))))
        return "rtkit refused (" + bus.why() + ")";
    return {};
}

} // namespace

std::string makeThreadRealtime(pid_t tid, int priority) {
    if (ownRight(tid, priority)) return {};
    const std::string rtkit = viaRtkit(tid, priority);
    if (rtkit.empty()) return {};
    return "the process may not use real-time scheduling (RLIMIT_RTPRIO is 0) and " + rtkit;
}

} // namespace padloom
