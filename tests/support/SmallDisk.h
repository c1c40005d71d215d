#pragma once
// A real, small file system for tests of what happens when the disk fills up: a tmpfs of a
// given size mounted on a fresh folder in a mount namespace private to the test process
// (as root directly, otherwise inside a user namespace of its own). Each CTest test runs in a
// process of its own, so the namespace ends with the test.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace padloom::test {

class SmallDisk {
  public:
    enum class Access { readWrite, readOnly };

    /// Mounts a tmpfs of `bytes` (a multiple of the page size) on a new folder under /tmp;
    /// nothing when this process may not mount one (the reason in `why`). A read-only disk
    /// refuses writes even to root, whom permission bits do not stop.
    static std::optional<SmallDisk> mount(std::size_t bytes, std::string& why,
                                          Access access = Access::readWrite) {
        if (!privateNamespace(why)) return std::nullopt;
        char pattern[] = "/tmp/padloom-small-disk-XXXXXX";
        if (!::mkdtemp(pattern)) {
            why = "mkdtemp failed";
            return std::nullopt;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        const unsigned long flags = access == Access::readOnly ? MS_RDONLY : 0;
        if (::mount("tmpfs", pattern, "tmpfs", flags, options.c_str()) != 0) {
            why = std::string("mount tmpfs: ") + std::strerror(errno);
            ::rmdir(pattern);
            return std::nullopt;
        }
        return SmallDisk(pattern);
    }

    SmallDisk(SmallDisk&& other) noexcept : root_(std::move(other.root_)) { other.root_.clear(); }
    SmallDisk& operator=(SmallDisk&& other) noexcept {
        std::swap(root_, other.root_);
        return *this;
    }
    ~SmallDisk() {
        if (root_.empty()) return;
        ::umount2(root_.c_str(), MNT_DETACH);
        ::rmdir(root_.c_str());
    }

    const std::filesystem::path& root() const { return root_; }

    /// Fills the disk with a hidden filler file until at most `leftBytes` stay free (rounded
    /// down to whole pages, as tmpfs counts them).
    void fillLeaving(std::size_t leftBytes) const {
        const auto filler = root_ / ".filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        static const char page[4096] = {};
        while (::write(fd, page, sizeof page) > 0) {
        }
        struct stat st {};
        ::fstat(fd, &st);
        const off_t keep = st.st_size > static_cast<off_t>(leftBytes)
                               ? st.st_size - static_cast<off_t>(leftBytes)
                               : 0;
        ::ftruncate(fd, keep);
        ::close(fd);
    }

  private:
    explicit SmallDisk(std::filesystem::path root) : root_(std::move(root)) {}

    static bool privateNamespace(std::string& why) {
        static int state = 0; // 0 not tried, 1 done, -1 failed
        if (state == 0) {
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWNS) == 0) {
                state = 1;
            } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
                // Map ourselves to root inside, so that the mount is allowed.
                writeFile("/proc/self/setgroups", "deny");
                writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
                writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
                state = 1;
            } else {
                state = -1;
            }
            // Mounts made here stay out of the rest of the system.
            if (state == 1 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                state = -1;
        }
        if (state < 0) why = "no private mount namespace for this process (not root, no user namespaces)";
        return state > 0;
    }

    static void writeFile(const char* path, const std::string& text) {
        if (FILE* f = std::fopen(path, "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    }

    std::filesystem::path root_;
};

} // namespace padloom::test
