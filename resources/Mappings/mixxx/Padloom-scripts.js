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
    Padloom.feedbackStart();
};

Padloom.shutdown = function () {
    Padloom.feedbackStop();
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

// --- Feedback: Mixxx's state back to Padloom ----------------------------------------------
//
// Padloom's surface shows what Mixxx does, as a hardware controller's lights do. The states
// (play, cue, sync, loop, loaded) are notes in the mapping's <outputs>; the values below go as
// control changes on the deck's channel, 14-bit ones as the most significant 7 bits on the
// number and the least significant on the number + 32. The master meter goes on channel 3.

Padloom.decks = ["[Channel1]", "[Channel2]"];
Padloom.out = {
    tempo: 21,       // speed - 1, -1..1 over 0..16383
    loopLength: 22,  // loop length in 1/32 beats
    position: 23,    // fraction of the track played, over 0..16383
    duration: 24,    // track length in whole seconds
    beatPhase: 25,   // fraction of the beat passed, 7-bit
    bpm: 26,         // playing tempo in 1/32 BPM
    level: 27,       // channel meter, 7-bit; master left on channel 3
    masterRight: 28  // master meter right, channel 3
};
Padloom.fineMaximum = 16383;
Padloom.loopSteps = 32;
Padloom.bpmSteps = 32;
Padloom.masterChannel = 2;
// Values that change every audio buffer (position, beat phase, meters) go at most 30 times a
// second: enough for a turning platter, far below what would flood the MIDI port.
Padloom.frequentMillis = 34;

Padloom.connections = [];
Padloom.pending = {};   // frequent values waiting for the timer, by "channel,number"
Padloom.lastSent = {};  // what was last sent, by "channel,number"
Padloom.timer = 0;

Padloom.clampedInt = function (value, maximum) {
    var v = Math.round(value);
    if (!(v > 0)) {
        return 0;
    }
    return v > maximum ? maximum : v;
};

Padloom.send7 = function (channel, number, value) {
    midi.sendShortMsg(0xB0 + channel, number, Padloom.clampedInt(value, 127));
};

Padloom.send14 = function (channel, number, value) {
    var v = Padloom.clampedInt(value, Padloom.fineMaximum);
    midi.sendShortMsg(0xB0 + channel, number, v >> 7);
    midi.sendShortMsg(0xB0 + channel, number + 32, v & 0x7F);
};

// A frequent value: kept until the timer, which sends only what changed since it last did.
Padloom.later = function (channel, number, value, fine) {
    Padloom.pending[channel + "," + number] = {channel: channel, number: number, value: value, fine: fine};
};

Padloom.flush = function () {
    var key, p, v;
    for (key in Padloom.pending) {
        if (!Padloom.pending.hasOwnProperty(key)) {
            continue;
        }
        p = Padloom.pending[key];
        v = Padloom.clampedInt(p.value, p.fine ? Padloom.fineMaximum : 127);
        if (Padloom.lastSent[key] !== v) {
            Padloom.lastSent[key] = v;
            if (p.fine) {
                Padloom.send14(p.channel, p.number, v);
            } else {
                Padloom.send7(p.channel, p.number, v);
            }
        }
    }
    Padloom.pending = {};
};

Padloom.tempoOffset = function (group) {
    var direction = engine.getValue(group, "rate_dir") < 0 ? -1 : 1;
    return engine.getValue(group, "rate") * engine.getValue(group, "rateRange") * direction;
};

Padloom.connect = function (group, key, callback) {
    var c = engine.makeConnection(group, key, callback);
    if (c) {
        Padloom.connections.push(c);
        c.trigger();
    }
};

Padloom.connectDeck = function (channel) {
    var group = Padloom.decks[channel];
    var tempo = function () {
        Padloom.send14(channel, Padloom.out.tempo, (Padloom.tempoOffset(group) + 1) / 2 * Padloom.fineMaximum);
    };
    Padloom.connect(group, "rate", tempo);
    Padloom.connect(group, "rateRange", tempo);
    Padloom.connect(group, "rate_dir", tempo);
    Padloom.connect(group, "beatloop_size", function (value) {
        Padloom.send14(channel, Padloom.out.loopLength, value * Padloom.loopSteps);
    });
    Padloom.connect(group, "duration", function (value) {
        Padloom.send14(channel, Padloom.out.duration, value);
    });
    Padloom.connect(group, "bpm", function (value) {
        Padloom.send14(channel, Padloom.out.bpm, value * Padloom.bpmSteps);
    });
    Padloom.connect(group, "playposition", function (value) {
        Padloom.later(channel, Padloom.out.position, value * Padloom.fineMaximum, true);
    });
    Padloom.connect(group, "beat_distance", function (value) {
        Padloom.later(channel, Padloom.out.beatPhase, value * 127, false);
    });
    Padloom.connect(group, "VuMeter", function (value) {
        Padloom.later(channel, Padloom.out.level, value * 127, false);
    });
};

Padloom.feedbackStart = function () {
    Padloom.connectDeck(0);
    Padloom.connectDeck(1);
    // [Master] is still an alias of Mixxx 2.4's [Main].
    Padloom.connect("[Master]", "VuMeterL", function (value) {
        Padloom.later(Padloom.masterChannel, Padloom.out.level, value * 127, false);
    });
    Padloom.connect("[Master]", "VuMeterR", function (value) {
        Padloom.later(Padloom.masterChannel, Padloom.out.masterRight, value * 127, false);
    });
    Padloom.flush();
    Padloom.timer = engine.beginTimer(Padloom.frequentMillis, Padloom.flush);
};

Padloom.feedbackStop = function () {
    var i;
    if (Padloom.timer) {
        engine.stopTimer(Padloom.timer);
        Padloom.timer = 0;
    }
    for (i = 0; i < Padloom.connections.length; i++) {
        Padloom.connections[i].disconnect();
    }
    Padloom.connections = [];
};
