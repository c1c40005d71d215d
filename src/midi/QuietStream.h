#pragma once

#include <ostream>
#include <streambuf>

namespace padloom::midi {

/// Silences a standard stream for its lifetime. RtMidi's constructors report a missing MIDI
/// system on std::cerr before an error callback can be installed; the caller decides what the
/// user sees instead (the self-test's one line, or nothing for the app).
class QuietStream {
public:
    /// Swallows everything written to `stream` until destruction.
    explicit QuietStream(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(&sink_)) {}
    ~QuietStream() { stream_.rdbuf(saved_); }
    QuietStream(const QuietStream&) = delete;
    QuietStream& operator=(const QuietStream&) = delete;

private:
    struct Sink final : std::streambuf {
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char_type*, std::streamsize n) override { return n; }
    };
    Sink sink_;
    std::ostream& stream_;
    std::streambuf* saved_;
};

} // namespace padloom::midi
