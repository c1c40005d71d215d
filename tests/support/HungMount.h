#pragma once
// A file system whose one file can be looked up and opened but never read: the kernel's
// FUSE device is served here, and a read request is taken and left unanswered, as a network
// mount whose server went away leaves it, until the reading thread is killed. Needs root (mounting) and /dev/fuse; the kernel's
// protocol records are written out below from its public description.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace padloom::test {

class HungMount {
  public:
    static constexpr const char* kFileName = "track.flac";

    /// Mounts at `folder` (which must exist); mounted() says whether that worked.
    explicit HungMount(const std::string& folder) : folder_(folder) {
        if (::geteuid() != 0) return;
        device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device_ < 0) return;
        const std::string options = "fd=" + std::to_string(device_) +
                                    ",rootmode=40000,user_id=0,group_id=0,allow_other";
        if (::mount("padloom-hung", folder_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            ::close(device_);
            device_ = -1;
            return;
        }
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        server_ = std::thread([this] { serve(); });
    }
    ~HungMount() {
        if (device_ < 0) return;
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        server_.join();
        ::umount2(folder_.c_str(), MNT_DETACH);
        ::close(device_);
        ::close(stop_);
    }
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    bool mounted() const { return device_ >= 0; }
    std::string file() const { return folder_ + "/" + kFileName; }
    /// Waits up to `seconds` until a read of the file has reached the server and hangs there.
    bool waitForHungRead(double seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return hungReads_ > 0; });
    }

  private:
    // Request and reply records of the FUSE protocol, version 7.
    struct InHeader {
        std::uint32_t len, opcode;
        std::uint64_t unique, nodeid;
        std::uint32_t uid, gid, pid;
        std::uint16_t extlen, padding;
    };
    struct OutHeader {
        std::uint32_t len;
        std::int32_t error;
        std::uint64_t unique;
    };
    struct Attr {
        std::uint64_t ino, size, blocks, atime, mtime, ctime;
        std::uint32_t atimensec, mtimensec, ctimensec, mode, nlink, uid, gid, rdev, blksize, flags;
    };
    struct EntryOut {
        std::uint64_t nodeid, generation, entryValid, attrValid;
        std::uint32_t entryValidNsec, attrValidNsec;
        Attr attr;
    };
    struct AttrOut {
        std::uint64_t attrValid;
        std::uint32_t attrValidNsec, dummy;
        Attr attr;
    };
    struct OpenOut {
        std::uint64_t fh;
        std::uint32_t openFlags;
        std::int32_t padding;
    };
    struct InitOut {
        std::uint32_t major, minor, maxReadahead, flags;
        std::uint16_t maxBackground, congestionThreshold;
        std::uint32_t maxWrite, timeGran;
        std::uint16_t maxPages, mapAlignment;
        std::uint32_t flags2, maxStackDepth;
        std::uint16_t requestTimeout, unused[11];
    };
    enum Opcode : std::uint32_t { lookup = 1, forget = 2, getattr = 3, open = 14, read = 15, init = 26, interrupt = 36, batchForget = 42 };
    static constexpr std::uint64_t kRoot = 1, kFile = 2;
    static constexpr std::uint64_t kFileSize = 1 << 20;

    static Attr attrOf(std::uint64_t node) {
        Attr a{};
        a.ino = node;
        a.mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        a.nlink = node == kRoot ? 2 : 1;
        a.size = node == kRoot ? 0 : kFileSize;
        a.blocks = a.size / 512;
        a.blksize = 4096;
        return a;
    }
    template <typename T>
    void reply(std::uint64_t unique, int error, const T* body) {
        std::vector<char> out(sizeof(OutHeader) + (body ? sizeof(T) : 0));
        const OutHeader header{static_cast<std::uint32_t>(out.size()), -error, unique};
        std::memcpy(out.data(), &header, sizeof header);
        if (body) std::memcpy(out.data() + sizeof header, body, sizeof(T));
        (void)!::write(device_, out.data(), out.size());
    }
    void fail(std::uint64_t unique, int error) { reply<int>(unique, error, nullptr); }

    void serve() {
        std::vector<char> buffer(1 << 20 | 1 << 16);
        for (;;) {
            pollfd fds[2] = {{device_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const ssize_t n = ::read(device_, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
                return; // the mount went away
            }
            if (static_cast<std::size_t>(n) < sizeof(InHeader)) continue;
            InHeader in;
            std::memcpy(&in, buffer.data(), sizeof in);
            const char* arg = buffer.data() + sizeof in;
            switch (in.opcode) {
            case init: {
                InitOut out{};
                out.major = 7;
                out.minor = 31;
                out.maxReadahead = 1 << 16;
                out.maxWrite = 1 << 16;
                reply(in.unique, 0, &out);
                break;
            }
            case lookup:
                if (in.nodeid == kRoot && std::strcmp(arg, kFileName) == 0) {
                    EntryOut out{};
                    out.nodeid = kFile;
                    out.entryValid = out.attrValid = 3600;
                    out.attr = attrOf(kFile);
                    reply(in.unique, 0, &out);
                } else {
                    fail(in.unique, ENOENT);
                }
                break;
            case getattr: {
                AttrOut out{};
                out.attrValid = 3600;
                out.attr = attrOf(in.nodeid);
                reply(in.unique, 0, &out);
                break;
            }
            case open: {
                OpenOut out{};
                out.openFlags = 1; // direct I/O: every read comes here
                reply(in.unique, 0, &out);
                break;
            }
            case read: {
                // Taken and never answered.
                std::lock_guard lock(mutex_);
                ++hungReads_;
                changed_.notify_all();
                break;
            }
            case interrupt: {
                // Sent once the reading thread is killed (the process ends): the read is
                // answered then, as a network file system gives up a wait on a fatal signal.
                std::uint64_t read = 0;
                std::memcpy(&read, arg, sizeof read);
                fail(read, EINTR);
                break;
            }
            case forget:
            case batchForget:
                break; // no reply is expected
            default:
                fail(in.unique, ENOSYS);
            }
        }
    }

    std::string folder_;
    int device_ = -1;
    int stop_ = -1;
    std::thread server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int hungReads_ = 0;
};

} // namespace padloom::test
