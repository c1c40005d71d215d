#include "input/InstanceChannel.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace padloom {

namespace {

constexpr const char* kSocketName = "/padloom.sock";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kAcknowledgement = "ok\n";
constexpr int kBacklog = 8;

bool fillAddress(sockaddr_un& address, const std::string& path) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

/// Whether the process at the other end of a connected socket runs as this user.
bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

/// Reads one line (without its newline) within `millis`; nothing on timeout, end or overflow.
std::optional<std::string> readLine(int fd, int millis, std::size_t limit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return std::nullopt;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') return line;
            line += buffer[i];
        }
        if (line.size() > limit) return std::nullopt;
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::string InstanceChannel::loadCommand(int deck, const std::string& path) {
    return kLoadPrefix + std::to_string(deck + 1) + " " + path;
}

std::optional<std::pair<int, std::string>> InstanceChannel::parseLoad(const std::string& command) {
    const std::string prefix = kLoadPrefix;
    if (command.size() < prefix.size() + 3 || command.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const char deck = command[prefix.size()];
    if ((deck != '1' && deck != '2') || command[prefix.size() + 1] != ' ') return std::nullopt;
    std::string path = command.substr(prefix.size() + 2);
    if (path.front() != '/') return std::nullopt;
    return std::pair{deck - '1', std::move(path)};
}

std::optional<std::string> InstanceChannel::socketPath(const char* runtimeDir) {
    if (!runtimeDir || runtimeDir[0] != '/') return std::nullopt;
    struct stat info {};
    if (::stat(runtimeDir, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    // Anyone who can enter the folder could reach the socket before its mode is set.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    return std::string(runtimeDir) + kSocketName;
}

InstanceChannel::SendResult InstanceChannel::send(const std::string& path,
                                                  const std::string& command,
                                                  double timeoutSeconds) {
    sockaddr_un address;
    if (!fillAddress(address, path)) return SendResult::failed;
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return SendResult::failed;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return errno == ENOENT || errno == ECONNREFUSED ? SendResult::notRunning
                                                        : SendResult::failed;
    }
    if (!peerIsUs(socket.fd)) return SendResult::failed;
    if (!writeAll(socket.fd, command + "\n")) return SendResult::failed;
    const auto reply =
        readLine(socket.fd, static_cast<int>(timeoutSeconds * 1000), InstanceServer::kMaxCommand);
    return reply && *reply + "\n" == kAcknowledgement ? SendResult::delivered : SendResult::failed;
}

std::unique_ptr<InstanceServer> InstanceServer::listen(const std::string& path) {
    sockaddr_un address;
    if (!fillAddress(address, path)) return nullptr;
    const std::string lockPath = path + kLockSuffix;
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return nullptr;
    // The lock lives as long as the instance (the kernel drops it with the process), so
    // holding it means the socket at the path, if any, is a leftover nobody serves.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return nullptr;
    }
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        ::close(lock);
        return nullptr;
    }
    // Owner-only from the moment the path exists: Linux gives the bound file the socket's mode.
    ::fchmod(listener, 0600);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, kBacklog) != 0) {
        ::close(listener);
        ::close(lock);
        return nullptr;
    }
    return std::unique_ptr<InstanceServer>(new InstanceServer(listener, lock, path));
}

InstanceServer::InstanceServer(int listener, int lock, std::string path)
    : listener_(listener), lock_(lock), path_(std::move(path)) {}

InstanceServer::~InstanceServer() {
    ::unlink(path_.c_str()); // still under the lock: nobody else can have bound it
    ::close(listener_);
    ::close(lock_);
}

std::vector<std::string> InstanceServer::take() {
    std::vector<std::string> commands;
    for (;;) {
        const Descriptor connection{::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)};
        if (connection.fd < 0) {
            if (errno == EINTR) continue;
            break; // EAGAIN: nothing more waiting
        }
        if (!peerIsUs(connection.fd)) continue;
        const auto line = readLine(connection.fd, kReadGuardMillis, kMaxCommand);
        if (!line) continue;
        writeAll(connection.fd, kAcknowledgement);
        commands.push_back(*line);
    }
    return commands;
}

} // namespace padloom
