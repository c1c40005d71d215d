#pragma once

#include <memory>

namespace padloom::midi {

/// Listens to the ALSA sequencer's announcements (clients and ports starting, ending or
/// changing), so that the list of through ports is read again only when it can have changed.
/// main thread only
class SequencerWatch {
public:
    /// A watch on the system's announce port; null without a sequencer.
    static std::unique_ptr<SequencerWatch> open();
    ~SequencerWatch();
    SequencerWatch(const SequencerWatch&) = delete;
    SequencerWatch& operator=(const SequencerWatch&) = delete;

    /// Takes every pending announcement without waiting; true if a client or port appeared,
    /// went or changed since the last call.
    bool changed();

private:
    struct Handle;
    explicit SequencerWatch(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

} // namespace padloom::midi
