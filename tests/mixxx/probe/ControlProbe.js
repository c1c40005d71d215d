// The probe mapping's script: answers a question with the current value of every control
// the end-to-end test looks at, as lines "group|key|value" inside one SysEx message; knobs
// and faders also as "group|key#parameter|value", their position from 0 to 1.

var Probe = {};

Probe.deckKeys = ["play", "playposition", "duration", "bpm", "file_bpm", "rate", "rateRange",
    "rate_dir", "sync_enabled", "sync_mode", "loop_enabled", "loop_start_position",
    "loop_end_position", "beatloop_size", "track_samples", "track_samplerate",
    "scratch2_enable", "scratch_position_enable", "jog", "cue_point", "track_loaded",
    "play_indicator", "keylock"];

Probe.init = function (id, debugging) {
};

Probe.shutdown = function () {
};

Probe.controls = function () {
    var list = [];
    var d, k, deck;
    for (d = 1; d <= 2; d++) {
        deck = "[Channel" + d + "]";
        for (k = 0; k < Probe.deckKeys.length; k++) {
            list.push([deck, Probe.deckKeys[k]]);
        }
        for (k = 1; k <= 3; k++) {
            list.push(["[EqualizerRack1_" + deck + "_Effect1]", "parameter" + k, true]);
        }
        list.push(["[QuickEffectRack1_" + deck + "]", "super1", true]);
        list.push([deck, "volume", true]);
    }
    list.push(["[Master]", "crossfader", true]);
    list.push(["[Master]", "audio_buffer_size"]);
    return list;
};

Probe.query = function (channel, control, value, status, group) {
    var list = Probe.controls();
    var text = "";
    var i;
    for (i = 0; i < list.length; i++) {
        text += list[i][0] + "|" + list[i][1] + "|" + engine.getValue(list[i][0], list[i][1]) + "\n";
        if (list[i][2]) {
            text += list[i][0] + "|" + list[i][1] + "#parameter|" +
                engine.getParameter(list[i][0], list[i][1]) + "\n";
        }
    }
    Probe.answer(value, text);
};

// The answer to question number value: one SysEx F0 7D value text F7.
Probe.answer = function (value, text) {
    var bytes = [0xF0, 0x7D, value & 0x7F];
    var i;
    for (i = 0; i < text.length; i++) {
        bytes.push(text.charCodeAt(i) & 0x7F);
    }
    bytes.push(0xF7);
    midi.sendSysexMsg(bytes, bytes.length);
};

// The hot cues' positions (samples of both channels, -1 when not set), asked apart so the
// answer to the main question stays as long as it was.
Probe.queryHotCues = function (channel, control, value, status, group) {
    var text = "";
    var d, k, deck;
    for (d = 1; d <= 2; d++) {
        deck = "[Channel" + d + "]";
        for (k = 1; k <= 4; k++) {
            text += deck + "|hotcue_" + k + "_position|" +
                engine.getValue(deck, "hotcue_" + k + "_position") + "\n";
        }
    }
    Probe.answer(value, text);
};

Probe.seek = function (channel, control, value, status, group) {
    engine.setValue(group, "playposition", value / 127);
};

Probe.plain = function (channel, control, value, status, group) {
    engine.setValue(group, "scratch_position_enable", 0);
    engine.setValue(group, "sync_enabled", 0);
    engine.setValue(group, "keylock", 0);
    if (engine.getValue(group, "loop_enabled")) {
        engine.setValue(group, "reloop_toggle", 1);
    }
    engine.setValue(group, "play", 0);
    engine.setValue(group, "rate", 0);
    engine.setValue(group, "jog", 0);
};

Probe.play = function (channel, control, value, status, group) {
    engine.setValue(group, "play", value > 0 ? 1 : 0);
};

Probe.sync = function (channel, control, value, status, group) {
    engine.setValue(group, "sync_enabled", value > 0 ? 1 : 0);
};

Probe.loop = function (channel, control, value, status, group) {
    if (value > 0) {
        engine.setValue(group, "beatloop_size", value);
        engine.setValue(group, "beatloop_activate", 1);
    } else if (engine.getValue(group, "loop_enabled")) {
        engine.setValue(group, "reloop_toggle", 1);
    }
};

Probe.eject = function (channel, control, value, status, group) {
    engine.setValue(group, "eject", 1);
    engine.setValue(group, "eject", 0);
};

Probe.clone = function (channel, control, value, status, group) {
    engine.setValue(group, "CloneFromDeck", value);
};
