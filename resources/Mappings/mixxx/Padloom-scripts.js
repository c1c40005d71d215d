// Padloom for Mixxx: the script half of Padloom.midi.xml.
//
// Padloom sends every deck control on the deck's MIDI channel (1 left, 2 right) and the
// crossfader on channel 3. Knobs, faders and sliders are absolute 7-bit values; the platter
// sends relative ticks centred on 64 (65 = one tick forwards, 63 = one tick back), 800 ticks
// per platter turn, one turn being 1.8 s of audio (33 1/3 rpm).
//
// Mixxx 2.3 runs mappings in an ES5 engine: var and function expressions only.

var Padloom = {};

// Platter: 800 ticks per turn at 33 1/3 rpm, as Padloom's own platter.
Padloom.ticksPerTurn = 800;
Padloom.rpm = 100 / 3;
// Scratch filter of Mixxx's scratch engine: alpha follows the hand, beta damps drift.
Padloom.scratchAlpha = 1 / 8;
Padloom.scratchBeta = Padloom.scratchAlpha / 32;
// Mixxx's jog control is tuned for wheels of about 128 ticks per turn; ours sends 800, so
// each tick nudges proportionally less.
Padloom.jogPerTick = 128 / 800;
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
        engine.setValue(group, "jog", ticks * Padloom.jogPerTick);
    }
};

// Ring or platter turned without a hold: a pitch bend.
Padloom.bend = function (channel, control, value, status, group) {
    engine.setValue(group, "jog", (value - Padloom.centre) * Padloom.jogPerTick);
};

Padloom.eqHigh = function (channel, control, value, status, group) {
    engine.setParameter(group, "parameter3", Padloom.centred(value));
};

Padloom.eqMid = function (channel, control, value, status, group) {
    engine.setParameter(group, "parameter2", Padloom.centred(value));
};

Padloom.eqLow = function (channel, control, value, status, group) {
    engine.setParameter(group, "parameter1", Padloom.centred(value));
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
