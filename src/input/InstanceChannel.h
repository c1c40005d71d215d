#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace padloom {

/// The running Padloom of a user, reachable from a second process through a local socket in
/// the user's runtime folder: `padloom --toggle-trackpad` tells it to toggle pad mode, so a
/// shortcut bound in any desktop's own settings works where no global hot key exists. Only
/// a private runtime folder is used, the socket is owner-only, and each side checks that the
/// other runs as the same user.
namespace InstanceChannel {

/// The command that toggles pad mode.
inline constexpr const char* kToggleTrackpad = "toggle-trackpad";
/// The command a second start sends: bring the window to the front.
inline constexpr const char* kShow = "show";
/// The start of the command that loads a file: "load " + deck number (1 or 2) + " " + path.
inline constexpr const char* kLoadPrefix = "load ";

/// The command that loads `path` (absolute, without a line break) on deck `deck` (0 or 1).
std::string loadCommand(int deck, const std::string& path);
/// The deck (0 or 1) and path of a load command; nothing for any other line.
std::optional<std::pair<int, std::string>> parseLoad(const std::string& command);

/// The socket's path in `runtimeDir` ($XDG_RUNTIME_DIR); nothing when that is unset, not a
/// folder, not this user's, or open to others.
std::optional<std::string> socketPath(const char* runtimeDir);

enum class SendResult {
    delivered,  ///< the running instance took the command
    notRunning, ///< nobody listens at the path
    failed,     ///< a listener of another user, or no answer in time
};

/// Sends `command` to the instance listening at `path` and waits up to `timeoutSeconds`
/// for its acknowledgement. any thread
SendResult send(const std::string& path, const std::string& command, double timeoutSeconds);

} // namespace InstanceChannel

/// The listening side, held by the running application: the first instance of a user takes
/// the path (a lock file beside it decides, so a stale socket left by a crash is replaced
/// and a live one is never taken over). main thread only
class InstanceServer {
  public:
    /// Listens at `path`; nothing when another live instance holds it or it cannot be made.
    static std::unique_ptr<InstanceServer> listen(const std::string& path);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    /// The listening descriptor, to watch for readability.
    int fd() const { return listener_; }
    /// Accepts every waiting connection: those of this user are read, acknowledged and their
    /// commands returned in order; any other peer is closed unheard.
    std::vector<std::string> take();

    /// How long one connection may take to deliver its line once accepted, in milliseconds.
    static constexpr int kReadGuardMillis = 1000;
    /// The longest command line accepted: a load command with a path of PATH_MAX bytes.
    static constexpr std::size_t kMaxCommand = 4096 + 16;

  private:
    InstanceServer(int listener, int lock, std::string path);

    int listener_;
    int lock_;
    std::string path_;
};

} // namespace padloom
