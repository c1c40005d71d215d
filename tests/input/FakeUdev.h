#pragma once
// udev as the tests want it: properties per event device and a monitor whose descriptor
// becomes readable when a change is announced.

#include "input/DeviceDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <string>

namespace padloom::test {

class FakeUdev : public DeviceDirectory {
  public:
    FakeUdev() {
        if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
    }
    ~FakeUdev() override {
        for (const int fd : ends_)
            if (fd >= 0) ::close(fd);
    }
    FakeUdev(const FakeUdev&) = delete;
    FakeUdev& operator=(const FakeUdev&) = delete;

    std::optional<std::string> property(const std::string& sysname,
                                        const std::string& key) const override {
        const auto dev = devices.find(sysname);
        if (dev == devices.end()) return std::nullopt;
        const auto it = dev->second.find(key);
        if (it == dev->second.end()) return std::nullopt;
        return it->second;
    }
    int monitorFd() const override { return ends_[0]; }
    std::vector<Change> takeChanges() override {
        char drain[64];
        while (::read(ends_[0], drain, sizeof drain) > 0) {
        }
        std::vector<Change> out(queued_.begin(), queued_.end());
        queued_.clear();
        return out;
    }
    /// Announces a change, as udev's monitor does once its rules have run.
    void announce(const std::string& action, const std::string& sysname) {
        queued_.push_back({action, sysname});
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(ends_[1], &byte, 1);
    }
    std::map<std::string, std::map<std::string, std::string>> devices;

  private:
    int ends_[2] = {-1, -1};
    std::deque<Change> queued_;
};

} // namespace padloom::test
