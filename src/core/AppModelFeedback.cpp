#include "core/AppModel.h"

#include "core/MidiInbox.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace padloom {
namespace {

// Events taken from the port per call; the loop ends after one ring's worth, so a sender
// that never stops cannot hold the frame.
constexpr std::size_t kReceiveBatch = 256;
constexpr std::size_t kReceiveLimit = MidiInbox::kCapacity;
constexpr const char* kDefaultPeer = "Mixxx";

bool namesMixxx(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("mixxx") != std::string::npos;
}

} // namespace

const RemoteDeck* AppModel::remoteShown(int d) const {
    const RemoteDeck& r = remote_.decks[static_cast<std::size_t>(d)];
    return controllerMode_ && r.answered ? &r : nullptr;
}

std::string AppModel::answeringText() const {
    if (!remote_.answered()) return {};
    // Only Mixxx's mapping ships with feedback; a port we cannot name is taken to be it.
    const std::string who = peer_.empty() || namesMixxx(peer_) ? kDefaultPeer : peer_;
    return who + " is answering";
}

std::optional<double> AppModel::remotePhaseOffset() const {
    const RemoteDeck* a = remoteShown(0);
    const RemoteDeck* b = remoteShown(1);
    if (!a || !b || a->bpm <= 0 || b->bpm <= 0) return std::nullopt;
    const double d = b->beatPhase - a->beatPhase;
    return d - std::floor(d + 0.5); // the nearer beat: −0.5…0.5
}

std::array<float, 2> AppModel::shownMaster() const {
    if (controllerMode_ && remote_.masterAnswered) return {remote_.masterL, remote_.masterR};
    return {masterL, masterR};
}

FeedbackDecoder::Result AppModel::feedback(const MidiEvent& event) {
    return feedbackDecoder_.apply(event, remote_, time);
}

void AppModel::receiveFeedback() {
    std::array<MidiEvent, kReceiveBatch> batch;
    std::size_t total = 0;
    bool any = false;
    while (total < kReceiveLimit) {
        const std::size_t n = midi_.receive(batch.data(), batch.size());
        if (n == 0) break;
        total += n;
        any = true;
        // Outside controller mode the DJ software's answers have nothing to update.
        if (!controllerMode_) continue;
        for (std::size_t i = 0; i < n; ++i) feedback(batch[i]);
    }
    feedbackDropped_ = midi_.receiveDropped();
    if (!controllerMode_ || !remote_.answered() || time - peerLookup_ < kPeerLookupInterval) return;
    peerLookup_ = time;
    peer_ = midi_.peerName();
    if (peer_.empty() && midi_.knowsPeers() && !any) {
        // Its last state would otherwise stay on the surface as if it still played.
        const std::uint64_t accepted = remote_.accepted, ignored = remote_.ignored;
        remote_ = RemoteState{};
        remote_.accepted = accepted;
        remote_.ignored = ignored;
        feedbackDecoder_ = FeedbackDecoder{};
    }
}

} // namespace padloom
