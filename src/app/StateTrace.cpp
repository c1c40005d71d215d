#include "app/StateTrace.h"

#include <charconv>
#include <cstdio>

namespace padloom {
namespace {

std::string onOff(bool on) {
    return on ? "on" : "off";
}

// "BPM 120", "BPM 123.45" or "BPM none" once the deck's track is analysed; empty before.
std::string analysis(const Deck& deck) {
    if (!deck.track || deck.loading || deck.analysing || !deck.wave) return {};
    const auto bpm = deck.bpm();
    if (!bpm) return "BPM none";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, *bpm).ptr;
    return "BPM " + std::string(text, end);
}

// Seconds as the trace prints them: two decimals.
std::string seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", t);
    return text;
}

} // namespace

StateTrace::Look StateTrace::look(const AppModel& model) {
    Look l;
    for (int d = 0; d < 2; ++d) {
        const Deck& deck = model.deck(d);
        const auto i = static_cast<std::size_t>(d);
        l.loaded[i] = deck.track != nullptr;
        l.playing[i] = deck.playing;
        l.keylock[i] = deck.keylock;
        l.headphones[i] = model.headphoneCue(d);
        if (deck.track) l.title[i] = deck.title;
        l.error[i] = deck.errorText();
        l.analysis[i] = analysis(deck);
        l.track[i] = deck.shared.trackSeq.load(std::memory_order_relaxed);
        // What the track on the deck remembers.
        if (deck.track) {
            l.cuePoint[i] = seconds(deck.cuePos);
            for (std::size_t k = 0; k < deck.hotCues.size(); ++k)
                if (deck.hotCues[k]) l.hotCues[i][k] = seconds(deck.hotCues[k]->position);
            for (const SavedLoop& loop : deck.savedLoops)
                l.savedLoops[i].push_back(seconds(loop.start) + "-" + seconds(loop.end));
            char offset[32];
            std::snprintf(offset, sizeof offset, "%+.3f", deck.beatOffset);
            l.beatOffset[i] = offset;
        }
        l.filling[i] = deck.filling();
        const RemoteDeck& r = model.remote().decks[i];
        if (r.answered) l.remote[i] = std::array<bool, 3>{r.playing, r.sync, r.loopOn};
    }
    l.padMode = model.padMode();
    l.controllerMode = model.controllerMode();
    l.overlay = model.overlay();
    l.hotKey = model.hotKeyLabel();
    l.footer = model.footerStatus();
    l.library = model.libraryProblem();
    if (const AudioOutput* audio = model.audio()) l.headphoneTarget = audio->headphoneTargetPlaying();
    l.recording = model.recording().on;
    l.recordingPath = model.recording().path;
    l.recordingMessage = model.recording().message;
    // The length counts only once the recording stopped: a running one is not a change a line.
    if (!l.recording) l.recordedSeconds = model.recording().seconds;
    return l;
}

std::vector<std::string> StateTrace::changes(const Look& before, const Look& after) {
    std::vector<std::string> lines;
    for (std::size_t d = 0; d < 2; ++d) {
        const std::string deck = "deck " + std::to_string(d + 1);
        if (before.loaded[d] != after.loaded[d])
            lines.push_back(deck + (after.loaded[d] ? " loaded" : " empty"));
        if (before.title[d] != after.title[d] && !after.title[d].empty())
            lines.push_back(deck + " title: " + after.title[d]);
        if (before.error[d] != after.error[d] && !after.error[d].empty())
            lines.push_back(deck + " error: " + after.error[d]);
        // The whole file decoded, for a track that was handed out while it was decoding.
        if (before.filling[d] && !after.filling[d] && after.loaded[d] && before.track[d] == after.track[d])
            lines.push_back(deck + " decoded");
        if ((before.analysis[d] != after.analysis[d] || before.track[d] != after.track[d]) &&
            !after.analysis[d].empty())
            lines.push_back(deck + " analysed: " + after.analysis[d]);
        if (before.playing[d] != after.playing[d])
            lines.push_back(deck + (after.playing[d] ? " playing" : " paused"));
        if (before.keylock[d] != after.keylock[d])
            lines.push_back(deck + " keylock " + onOff(after.keylock[d]));
        if (before.headphones[d] != after.headphones[d])
            lines.push_back(deck + " headphones " + onOff(after.headphones[d]));
        if (before.cuePoint[d] != after.cuePoint[d] && !after.cuePoint[d].empty())
            lines.push_back(deck + " cue at " + after.cuePoint[d]);
        for (std::size_t k = 0; k < after.hotCues[d].size(); ++k) {
            const std::string& was = before.hotCues[d][k];
            const std::string& now = after.hotCues[d][k];
            if (was == now) continue;
            const std::string cue = deck + " hot cue " + std::to_string(k + 1);
            lines.push_back(now.empty() ? cue + " cleared" : cue + " at " + now);
        }
        if (before.savedLoops[d] != after.savedLoops[d] && !after.savedLoops[d].empty()) {
            std::string loops;
            for (const std::string& loop : after.savedLoops[d]) loops += " " + loop;
            lines.push_back(deck + " saved loops:" + loops);
        }
        // A track that arrives with its grid as analysed is no news.
        const bool unmoved = before.beatOffset[d].empty() && after.beatOffset[d] == "+0.000";
        if (before.beatOffset[d] != after.beatOffset[d] && !after.beatOffset[d].empty() && !unmoved)
            lines.push_back(deck + " beat grid " + after.beatOffset[d] + " s");
        if (after.remote[d] && before.remote[d] != after.remote[d]) {
            const auto& was = before.remote[d];
            const auto& now = *after.remote[d];
            const std::string remote = "remote " + deck;
            if (!was || (*was)[0] != now[0]) lines.push_back(remote + (now[0] ? " playing" : " paused"));
            if (!was || (*was)[1] != now[1]) lines.push_back(remote + " sync " + onOff(now[1]));
            if (!was || (*was)[2] != now[2]) lines.push_back(remote + " loop " + onOff(now[2]));
        }
    }
    if (before.padMode != after.padMode) lines.push_back("pad mode " + onOff(after.padMode));
    if (before.controllerMode != after.controllerMode)
        lines.push_back("controller mode " + onOff(after.controllerMode));
    if (before.overlay != after.overlay) lines.push_back("overlay " + onOff(after.overlay));
    if (before.hotKey != after.hotKey) lines.push_back(hotKeyLine(after));
    if (before.headphoneTarget != after.headphoneTarget) lines.push_back("headphones " + after.headphoneTarget);
    if (before.footer != after.footer)
        lines.push_back(after.footer.empty() ? "footer clear" : "footer: " + after.footer);
    if (before.library != after.library)
        lines.push_back(after.library.empty() ? "library clear" : "library: " + after.library);
    if (!before.recording && after.recording) lines.push_back("recording to " + after.recordingPath);
    if (before.recording && !after.recording) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", after.recordedSeconds);
        std::string line = std::string("recording stopped: ") + seconds + " s, " + after.recordingPath;
        if (!after.recordingMessage.empty()) line += " (" + after.recordingMessage + ")";
        lines.push_back(line);
    } else if (before.recordingMessage != after.recordingMessage && !after.recordingMessage.empty() &&
               !after.recording) {
        lines.push_back("recording failed: " + after.recordingMessage);
    }
    return lines;
}

std::string StateTrace::hotKeyLine(const Look& look) {
    return "hot key " + (look.hotKey.empty() ? std::string("none") : look.hotKey);
}

void StateTrace::activeWindow(const std::string& title) {
    std::fprintf(out_, "active window %s\n", title.empty() ? "none" : title.c_str());
    std::fflush(out_);
}

void StateTrace::check(const AppModel& model) {
    const Look now = look(model);
    if (!last_) {
        std::fprintf(out_, "%s\n", hotKeyLine(now).c_str());
        // A failure found at start (no audio output) is news on the first look as well.
        if (!now.footer.empty()) std::fprintf(out_, "footer: %s\n", now.footer.c_str());
        // So is headphones that play somewhere from the start (the stored choice).
        if (now.headphoneTarget != "none") std::fprintf(out_, "headphones %s\n", now.headphoneTarget.c_str());
        std::fflush(out_);
    } else if (*last_ != now) {
        for (const std::string& line : changes(*last_, now))
            std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }
    last_ = now;
}

} // namespace padloom
