#pragma once
// What a child process prints on a pipe, gathered into whole lines as it comes.

#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace padloom::test {

class LineReader {
  public:
    /// Takes the read end of the pipe; closes it when it goes.
    void attach(int fd) { fd_ = fd; }
    ~LineReader() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    /// Reads what arrives within `millis` and adds the lines it completes; false at the
    /// deadline or at the end of the output.
    bool readMore(int millis) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, millis) != 1) return false;
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                lines_.push_back(std::move(partial_));
                partial_.clear();
            } else {
                partial_ += buffer[i];
            }
        }
        return true;
    }
    /// Every whole line so far.
    const std::vector<std::string>& lines() const { return lines_; }
    /// Every line so far, joined, for failure messages.
    std::string transcript() const {
        std::string all;
        for (const std::string& l : lines_)
            all += l + "\n";
        return all;
    }

  private:
    int fd_ = -1;
    std::vector<std::string> lines_;
    std::string partial_;
};

} // namespace padloom::test
