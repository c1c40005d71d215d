// Padloom for Mixxx: the script half of Padloom.midi.xml.
//
// Padloom sends every deck control on the deck's MIDI channel (1 left, 2 right) and the
// crossfader on channel 3. Knobs, faders and sliders are absolute 7-bit values; the platter
// sends relative ticks centred on 64 (65 = one tick forwards, 63 = one tick back), 800 ticks
// per platter turn, one turn being 1.8 s of audio (33 1/3 rpm).
//
// Mixxx 2.3 runs mappings in an ES5 engine (QtScript), Mixxx 2.4 and later in QJSEngine:
// var and function expressions only, nothing either engine would refuse.

var Padloom = {};

// Platter: 800 ticks per turn at 33 1/3 rpm, as Padloom's own platter.
Padloom.ticksPerTurn = 800;
Padloom.rpm = 100 / 3;
// Scratch filter of Mixxx's scratch engine: alpha follows the hand, beta damps drift.
Padloom.scratchAlpha = 1 / 8;
Padloom.scratchBeta = Padloom.scratchAlpha / 32;
// Padloom's own nudge: turning the platter at normal speed adds 0.45 to the playing speed,
// so one turn moves the track 0.45 x 1.8 s ahead of where it would be.
Padloom.nudgeSecondsPerTick = 0.45 * 1.8 / 800;
// Mixxx reads and clears `jog` once per audio buffer and spreads it over the next buffers
// as extra speed: a jog of j moves a playing track by 0.1 x j buffers' worth of time. Its
// documented range, -3 to 3, is a speed offset of 0.3, the limit of Padloom's own nudge.
Padloom.jogSensitivity = 0.1;
// When Mixxx does not say how long its buffers are: 1024 frames at 44100 Hz.
Padloom.fallbackBufferSeconds = 1024 / 44100;
// An EQ knob turned fully up: Mixxx's EQ gains run from 0 (kill) to 4 (+12 dB). Its own
// knob law gives 4.000000000000002 there, which the EQ refuses with a warning.
Padloom.eqMaximum = 4;
// The relative messages' zero.
Padloom.centre = 64;

Padloom.init = function (id, debugging) {
};

Padloom.shutdown = function () {
};

// "[Channel2]" and effect groups naming it ("[QuickEffectRack1_[Channel2]]") → 2.
Padloom.deckOf = function (group) {
    var match = /\[Channel(\d+)\]/.exec(group);
    return match ? parseInt(match[1], 10) : 1;
};

// A 7-bit value as a control parameter with 64 exactly in the middle, so a centred knob
// (EQ at unity, filter off, tempo at 0 %, crossfader in the middle) lands on Mixxx's centre.
Padloom.centred = function (value) {
    if (value <= Padloom.centre) {
        return value / (2 * Padloom.centre);
    }
    return 0.5 + (value - Padloom.centre) / (2 * (127 - Padloom.centre));
};

Padloom.isPress = function (value, status) {
    return (status & 0xF0) === 0x90 && value > 0;
};

// The jog value of one tick: the same nudge as Padloom's for the same platter motion,
// whatever buffer size the user's sound setup has.
Padloom.jogPerTick = function () {
    var milliseconds = engine.getValue("[Master]", "audio_buffer_size");
    var seconds = milliseconds > 0 ? milliseconds / 1000 : Padloom.fallbackBufferSeconds;
    return Padloom.nudgeSecondsPerTick / (Padloom.jogSensitivity * seconds);
};

// Adds to what Mixxx has not read yet: several messages can arrive within one audio buffer,
// and each of their ticks must count.
Padloom.nudge = function (group, ticks) {
    engine.setValue(group, "jog", engine.getValue(group, "jog") + ticks * Padloom.jogPerTick());
};

// SYNC toggles sync lock on the press, as Padloom's own SYNC does. Mixxx's own binding of
// sync_enabled undoes the press when the release follows within 300 ms, so a tap would
// not lock.
Padloom.sync = function (channel, control, value, status, group) {
    if (!Padloom.isPress(value, status)) {
        return;
    }
    engine.setValue(group, "sync_enabled", engine.getValue(group, "sync_enabled") ? 0 : 1);
};

// An EQ gain from a 7-bit value: Mixxx's knob law, with the top at the EQ's maximum.
Padloom.eq = function (group, key, value) {
    if (value >= 127) {
        engine.setValue(group, key, Padloom.eqMaximum);
    } else {
        engine.setParameter(group, key, Padloom.centred(value));
    }
};

// LOOP toggles a loop of the deck's beat-loop size where the deck stands, as Padloom's own
// loop button does; the release does nothing.
Padloom.loop = function (channel, control, value, status, group) {
    if (!Padloom.isPress(value, status)) {
        return;
    }
    if (engine.getValue(group, "loop_enabled")) {
        engine.setValue(group, "reloop_toggle", 1);
    } else {
        engine.setValue(group, "beatloop_activate", 1);
    }
};

// Holding the platter scratches; letting go hands the deck back to its motor.
Padloom.platterTouch = function (channel, control, value, status, group) {
    var deck = Padloom.deckOf(group);
    if (Padloom.isPress(value, status)) {
        engine.scratchEnable(deck, Padloom.ticksPerTurn, Padloom.rpm, Padloom.scratchAlpha, Padloom.scratchBeta, true);
    } else {
        engine.scratchDisable(deck, true);
    }
};

// Platter moved while held. Mixxx's <diff/> option reads two's complement, so the 64-centred
// ticks are decoded here.
Padloom.platter = function (channel, control, value, status, group) {
    var deck = Padloom.deckOf(group);
    var ticks = value - Padloom.centre;
    if (engine.isScratching(deck)) {
        engine.scratchTick(deck, ticks);
    } else {
        Padloom.nudge(group, ticks);
    }
};

// Ring or platter turned without a hold: a pitch bend.
Padloom.bend = function (channel, control, value, status, group) {
    Padloom.nudge(group, value - Padloom.centre);
};

Padloom.eqHigh = function (channel, control, value, status, group) {
    Padloom.eq(group, "parameter3", value);
};

Padloom.eqMid = function (channel, control, value, status, group) {
    Padloom.eq(group, "parameter2", value);
};

Padloom.eqLow = function (channel, control, value, status, group) {
    Padloom.eq(group, "parameter1", value);
};

// The quick effect's super knob: with the default filter, left of centre is low-pass, right
// is high-pass, centre is off.
Padloom.filter = function (channel, control, value, status, group) {
    engine.setParameter(group, "super1", Padloom.centred(value));
};

Padloom.fader = function (channel, control, value, status, group) {
    engine.setParameter(group, "volume", value / 127);
};

// Padloom's slider plays faster towards its maximum. Mixxx's speed is 1 + rate × range ×
// rate_dir, where rate_dir follows the user's slider orientation setting; multiplying by it
// keeps "up = faster" whichever way the user's skin shows the slider.
Padloom.tempo = function (channel, control, value, status, group) {
    var direction = engine.getValue(group, "rate_dir") < 0 ? -1 : 1;
    engine.setValue(group, "rate", (2 * Padloom.centred(value) - 1) * direction);
};

Padloom.crossfader = function (channel, control, value, status, group) {
    engine.setParameter(group, "crossfader", Padloom.centred(value));
};
