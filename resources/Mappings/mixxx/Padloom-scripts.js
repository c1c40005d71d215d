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

// Platter: 800 ticks per turn, a turn being 1.8 s of audio (33 1/3 rpm), as Padloom's own.
Padloom.ticksPerTurn = 800;
Padloom.secondsPerTick = 1.8 / Padloom.ticksPerTurn;
// Padloom's own nudge: turning the platter at normal speed adds 0.45 to the playing speed,
// so one turn moves the track 0.45 x 1.8 s ahead of where it would be.
Padloom.nudgeSecondsPerTick = 0.45 * Padloom.secondsPerTick;
// Mixxx reads and clears jog once per audio buffer and spreads it over the next buffers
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

// Holding the platter scratches: the record follows the hand's position, as with Mixxx's
// own spinning platter (its position scratching, measured in samples of the track from
// where the hand landed). Mixxx's scratchTick instead turns ticks into a speed on a 1 ms
// timer and moves the record too far whenever that timer runs late.
Padloom.held = {};

Padloom.platterTouch = function (channel, control, value, status, group) {
    if (Padloom.isPress(value, status)) {
        Padloom.held[group] = 0;
        engine.setValue(group, "scratch_position", 0);
        engine.setValue(group, "scratch_position_enable", 1);
    } else if (Padloom.held[group] !== undefined) {
        delete Padloom.held[group];
        engine.setValue(group, "scratch_position_enable", 0);
    }
};

// Platter moved: while held, the hand's new position; otherwise a nudge. The ticks are
// centred on 64 (Mixxx's <diff/> option would read two's complement).
Padloom.platter = function (channel, control, value, status, group) {
    var ticks = value - Padloom.centre;
    if (Padloom.held[group] === undefined) {
        Padloom.nudge(group, ticks);
        return;
    }
    // Mixxx counts samples of both channels.
    var samplesPerSecond = 2 * engine.getValue(group, "track_samplerate");
    Padloom.held[group] += ticks * Padloom.secondsPerTick * samplesPerSecond;
    engine.setValue(group, "scratch_position", Padloom.held[group]);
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
