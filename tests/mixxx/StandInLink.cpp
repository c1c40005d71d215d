#include "StandInLink.h"

#include <cstring>
#include <utility>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace padloom::test {

namespace {
constexpr char kSysExStart = '\xF0';
constexpr char kSysExEnd = '\xF7';
constexpr char kProbeId = '\x7D'; // the probe mapping's SysEx maker id (non-commercial)
constexpr std::uint8_t kFeedbackRecord = 0xFD; // the stand-in's mark ahead of a message to our input
} // namespace

StandInLink::StandInLink(const std::filesystem::path& path) {
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (listenFd_ >= 0 &&
        (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
         ::listen(listenFd_, 1) != 0)) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

StandInLink::~StandInLink() {
    if (linkFd_ >= 0) ::close(linkFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

bool StandInLink::connected() {
    if (linkFd_ < 0 && listenFd_ >= 0) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) linkFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return linkFd_ >= 0;
}

bool StandInLink::send(Device device, const std::array<std::uint8_t, 3>& m) {
    const std::uint8_t record[4] = {device, m[0], m[1], m[2]};
    return linkFd_ >= 0 &&
           ::write(linkFd_, record, sizeof record) == static_cast<ssize_t>(sizeof record);
}

std::optional<std::string> StandInLink::answer(int question,
                                               std::chrono::steady_clock::time_point deadline) {
    const std::string head{kSysExStart, kProbeId, static_cast<char>(question)};
    for (;;) {
        const auto at = incoming_.find(head);
        if (at != std::string::npos) {
            const auto end = incoming_.find(kSysExEnd, at);
            if (end != std::string::npos) {
                std::string text = incoming_.substr(at + head.size(), end - at - head.size());
                incoming_.erase(0, end + 1);
                return text;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || linkFd_ < 0) return std::nullopt;
        if (!readSome(static_cast<int>(left.count()))) return std::nullopt;
    }
}

std::vector<std::array<std::uint8_t, 3>> StandInLink::feedback() {
    while (readSome(0)) {
    }
    return std::exchange(feedback_, {});
}

bool StandInLink::readSome(int millis) {
    if (linkFd_ < 0) return false;
    pollfd p{linkFd_, POLLIN, 0};
    if (::poll(&p, 1, millis) != 1) return false;
    char buffer[4096];
    const ssize_t n = ::read(linkFd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    absorb(buffer, static_cast<std::size_t>(n));
    return true;
}

void StandInLink::absorb(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (recordLeft_ > 0) {
            record_[static_cast<std::size_t>(3 - recordLeft_)] = b;
            if (--recordLeft_ == 0) feedback_.push_back(record_);
        } else if (b == kFeedbackRecord) {
            recordLeft_ = 3;
        } else {
            incoming_.push_back(static_cast<char>(b));
        }
    }
}

} // namespace padloom::test
