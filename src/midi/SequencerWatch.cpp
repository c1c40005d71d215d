#include "midi/SequencerWatch.h"

#include "midi/MidiPortName.h"

#include <alsa/asoundlib.h>

#include <string>

namespace padloom::midi {

struct SequencerWatch::Handle {
    snd_seq_t* seq = nullptr;
    ~Handle() {
        if (seq) snd_seq_close(seq);
    }
};

std::unique_ptr<SequencerWatch> SequencerWatch::open() {
    auto handle = std::make_unique<Handle>();
    if (snd_seq_open(&handle->seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
        handle->seq = nullptr;
        return nullptr;
    }
    snd_seq_set_client_name(handle->seq, std::string(kPortName).c_str());
    const int port = snd_seq_create_simple_port(
        handle->seq, "Padloom announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return nullptr;
    if (snd_seq_connect_from(handle->seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        return nullptr;
    return std::unique_ptr<SequencerWatch>(new SequencerWatch(std::move(handle)));
}

SequencerWatch::SequencerWatch(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

SequencerWatch::~SequencerWatch() = default;

bool SequencerWatch::changed() {
    bool any = false;
    snd_seq_event_t* event = nullptr;
    // Non-blocking: -EAGAIN once nothing is pending; -ENOSPC means announcements were lost,
    // which counts as a change too.
    for (;;) {
        const int got = snd_seq_event_input(handle_->seq, &event);
        if (got == -ENOSPC) {
            any = true;
            continue;
        }
        if (got < 0 || !event) break;
        switch (event->type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            any = true;
            break;
        default:
            break;
        }
    }
    return any;
}

} // namespace padloom::midi
