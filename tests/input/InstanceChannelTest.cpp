// The channel `padloom --toggle-trackpad` uses to reach the running program: a socket in
// the user's private runtime folder, owner-only, peers checked on both sides.
#include "input/InstanceChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace padloom {
namespace {

namespace fs = std::filesystem;
using InstanceChannel::SendResult;

constexpr int kGuardMillis = 10000;

/// A private folder, as $XDG_RUNTIME_DIR is.
class RuntimeFolder {
  public:
    RuntimeFolder() {
        char pattern[] = "/tmp/padloom-instance-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~RuntimeFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string socket() const { return *InstanceChannel::socketPath(path_.c_str()); }

  private:
    std::string path_;
};

bool readable(int fd, int millis) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, millis) == 1;
}

/// Serves until a command came (or the guard ran out); the commands taken.
std::vector<std::string> serve(InstanceServer& server) {
    std::vector<std::string> taken;
    while (taken.empty() && readable(server.fd(), kGuardMillis)) {
        for (auto& c : server.take())
            taken.push_back(c);
    }
    return taken;
}

TEST(InstanceChannel, OnlyAPrivateFolderOfThisUserHoldsTheSocket) {
    RuntimeFolder folder;
    const std::string open = folder.path() + "/open", file = folder.path() + "/file";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ::chmod(open.c_str(), 0755);
    ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
    struct Case {
        const char* folder;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"relative/dir", false},
        {"/nonexistent-padloom-folder", false},
        {file.c_str(), false},
        {open.c_str(), false}, // others may enter
        {folder.path().c_str(), true},
    };
    for (const Case& c : cases) {
        const auto path = InstanceChannel::socketPath(c.folder);
        EXPECT_EQ(path.has_value(), c.accepted) << (c.folder ? c.folder : "(unset)");
    }
    EXPECT_EQ(InstanceChannel::socketPath(folder.path().c_str()), folder.path() + "/padloom.sock");
    if (::geteuid() == 0) { // a folder of another user, however private
        const std::string theirs = folder.path() + "/theirs";
        ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(InstanceChannel::socketPath(theirs.c_str()).has_value());
    }
}

TEST(InstanceChannel, TheRunningInstanceTakesTheCommandAndAcknowledgesIt) {
    RuntimeFolder folder;
    auto server = InstanceServer::listen(folder.socket());
    ASSERT_TRUE(server);
    struct stat info {};
    ASSERT_EQ(::stat(folder.socket().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket is the owner's only";
    EXPECT_TRUE(server->take().empty()) << "nothing waiting, nothing taken, no blocking";

    for (int round = 0; round < 2; ++round) {
        auto pending = std::async(std::launch::async, [&] {
            return InstanceChannel::send(folder.socket(), InstanceChannel::kToggleTrackpad, 10);
        });
        EXPECT_EQ(serve(*server), std::vector<std::string>{"toggle-trackpad"});
        EXPECT_EQ(pending.get(), SendResult::delivered);
    }
}

TEST(InstanceChannel, NobodyListeningIsToldApartFromAFailure) {
    RuntimeFolder folder;
    EXPECT_EQ(InstanceChannel::send(folder.socket(), "toggle-trackpad", 1), SendResult::notRunning);

    // A crashed instance leaves its socket behind: still nobody listening, and the next
    // instance takes the path over.
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", folder.socket().c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    ASSERT_TRUE(fs::exists(folder.socket()));
    EXPECT_EQ(InstanceChannel::send(folder.socket(), "toggle-trackpad", 1), SendResult::notRunning);
    auto server = InstanceServer::listen(folder.socket());
    ASSERT_TRUE(server);
    auto pending = std::async(std::launch::async,
                              [&] { return InstanceChannel::send(folder.socket(), "toggle-trackpad", 10); });
    EXPECT_EQ(serve(*server).size(), 1u);
    EXPECT_EQ(pending.get(), SendResult::delivered);

    // A path too long for a socket address is a failure, not a missing instance.
    EXPECT_EQ(InstanceChannel::send("/" + std::string(200, 'x'), "toggle-trackpad", 1),
              SendResult::failed);
}

TEST(InstanceChannel, ASecondInstanceNeverTakesOverALiveOne) {
    RuntimeFolder folder;
    auto first = InstanceServer::listen(folder.socket());
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceServer::listen(folder.socket())) << "the first one still runs";
    auto pending = std::async(std::launch::async,
                              [&] { return InstanceChannel::send(folder.socket(), "toggle-trackpad", 10); });
    EXPECT_EQ(serve(*first).size(), 1u) << "the first one still has the path";
    EXPECT_EQ(pending.get(), SendResult::delivered);

    first.reset();
    EXPECT_FALSE(fs::exists(folder.socket())) << "a clean end removes the socket";
    EXPECT_TRUE(InstanceServer::listen(folder.socket())) << "the path is free again";
}

TEST(InstanceChannel, ALineThatNeverEndsIsDroppedAndTheNextPeerIsHeard) {
    RuntimeFolder folder;
    auto server = InstanceServer::listen(folder.socket());
    ASSERT_TRUE(server);
    const int flood = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", folder.socket().c_str());
    ASSERT_EQ(::connect(flood, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string junk(InstanceServer::kMaxCommand * 4, 'x');
    ASSERT_EQ(::write(flood, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    ASSERT_TRUE(readable(server->fd(), kGuardMillis));
    EXPECT_TRUE(server->take().empty());
    char reply[8];
    EXPECT_LE(::read(flood, reply, sizeof reply), 0) << "closed unanswered";
    ::close(flood);

    auto pending = std::async(std::launch::async,
                              [&] { return InstanceChannel::send(folder.socket(), "toggle-trackpad", 10); });
    EXPECT_EQ(serve(*server).size(), 1u);
    EXPECT_EQ(pending.get(), SendResult::delivered);
}

// An instance of another user (here: nobody, served from a child process) and this user
// (root) do not talk, though root may open any socket: the server closes the connection
// unheard and the client will not deliver to it.
TEST(InstanceChannel, PeersOfAnotherUserAreRefusedOnBothSides) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    RuntimeFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0); // the other user passes through
    const std::string theirs = folder.path() + "/nobody";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::string path = theirs + "/padloom.sock";

    int ready[2], done[2], result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
        auto server = InstanceServer::listen(path);
        char byte = server ? 1 : 0;
        if (::write(ready[1], &byte, 1) != 1 || !server) std::_Exit(3);
        std::size_t heard = 0;
        for (;;) {
            pollfd p[2] = {{server->fd(), POLLIN, 0}, {done[0], POLLIN, 0}};
            if (::poll(p, 2, kGuardMillis) <= 0) break;
            heard += server->take().size();
            if (p[1].revents) break;
        }
        heard += server->take().size();
        const char count = static_cast<char>(heard);
        std::_Exit(::write(result[1], &count, 1) == 1 ? 0 : 4);
    }
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ASSERT_EQ(started, 1);

    const int raw = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The server may already have closed it: the write then fails, which is as good.
    ::send(raw, "toggle-trackpad\n", 16, MSG_NOSIGNAL);
    char reply[8];
    EXPECT_LE(::read(raw, reply, sizeof reply), 0) << "closed unheard, no acknowledgement";
    ::close(raw);
    EXPECT_EQ(InstanceChannel::send(path, "toggle-trackpad", 5), SendResult::failed);

    ASSERT_EQ(::write(done[1], "x", 1), 1);
    char heard = -1;
    ASSERT_EQ(::read(result[0], &heard, 1), 1);
    EXPECT_EQ(heard, 0) << "no command of another user was taken";
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], done[0], done[1], result[0], result[1]})
        ::close(fd);
}

} // namespace
} // namespace padloom

namespace padloom {
namespace {

// A file handed over by a second start: its deck and path come back as sent, and lines that
// are not such a command, or are damaged, are no load at all.
TEST(InstanceChannelLoad, ALoadCommandCarriesItsDeckAndPath) {
    for (const int deck : {0, 1}) {
        for (const std::string path : {"/music/a.flac", "/my set/ünïcode — track.mp3", "/a"}) {
            const auto parsed = InstanceChannel::parseLoad(InstanceChannel::loadCommand(deck, path));
            ASSERT_TRUE(parsed.has_value()) << path;
            EXPECT_EQ(parsed->first, deck);
            EXPECT_EQ(parsed->second, path);
        }
    }
    for (const char* line : {"load 3 /a", "load 0 /a", "load 1 relative", "load 1 ", "load 1/a",
                             "show", "toggle-trackpad", "", "load"}) {
        EXPECT_FALSE(InstanceChannel::parseLoad(line).has_value()) << line;
    }
    EXPECT_LE(InstanceChannel::loadCommand(1, "/" + std::string(4095, 'x')).size(),
              InstanceServer::kMaxCommand);
}

} // namespace
} // namespace padloom
