#pragma once

#include <sys/types.h>

#include <string>

namespace padloom {

/// The real-time priority the program's own audio threads ask for: that of PulseAudio's sink
/// threads, so a client never runs ahead of the server thread that waits for it, and within
/// what rtkit grants a desktop user (20 at most).
constexpr int kAudioThreadPriority = 5;

/// Puts one of the process's threads (`tid`, as gettid() names it) under SCHED_FIFO at
/// `priority`, the way desktop audio programs get it: with the process's own right where it
/// has one (RLIMIT_RTPRIO, or CAP_SYS_NICE), else from rtkit on the system bus, which gives it
/// to users who lack that right. Returns empty when granted, else why not, in words. Blocks for
/// at most one bounded call to the system bus. not on the thread itself when that is an audio
/// callback
std::string makeThreadRealtime(pid_t tid, int priority);

} // namespace padloom
