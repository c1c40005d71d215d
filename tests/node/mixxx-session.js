// Plays a controller-mode session into our Mixxx mapping as Mixxx would: each message is looked
// up among the mapping's bindings and either set on its control or handed to the script, which
// runs against a recording stand-in for Mixxx's `engine`. Checks the engine calls that result.
// Usage: node mixxx-session.js MAPPING_FOLDER
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const folder = process.argv[2];
const xml = fs.readFileSync(path.join(folder, "Padloom.midi.xml"), "utf8");
const source = fs.readFileSync(path.join(folder, "Padloom-scripts.js"), "utf8");

const tag = (block, name) => {
    const m = new RegExp(`<${name}>([^<]*)</${name}>`).exec(block);
    return m ? m[1] : undefined;
};
const bindings = new Map();
for (const m of xml.matchAll(/<control>([\s\S]*?)<\/control>/g)) {
    const block = m[1];
    const id = `${parseInt(tag(block, "status"), 16)},${parseInt(tag(block, "midino"), 16)}`;
    bindings.set(id, { group: tag(block, "group"), key: tag(block, "key"), script: block.includes("<script-binding/>") });
}

// --- the recording engine -------------------------------------------------------------------
let calls = [];
const values = {};
const engine = {
    getValue: (group, key) => values[`${group},${key}`] || 0,
    setValue: (group, key, value) => {
        values[`${group},${key}`] = value;
        calls.push(["setValue", group, key, value]);
    },
    setParameter: (group, key, value) => calls.push(["setParameter", group, key, value]),
    scratchEnable: (...args) => calls.push(["scratchEnable", ...args]),
    scratchTick: (...args) => calls.push(["scratchTick", ...args]),
    scratchDisable: (...args) => calls.push(["scratchDisable", ...args]),
    isScratching: () => false,
    // Connections and timers as Mixxx keeps them: a callback per control, fired by changed().
    makeConnection: (group, key, callback) => {
        const c = { group, key, callback, live: true };
        c.trigger = () => { if (c.live) callback(values[`${group},${key}`] || 0, group, key); };
        c.disconnect = () => { c.live = false; };
        connections.push(c);
        return c;
    },
    beginTimer: (millis, fn) => { timers.push({ millis, fn, live: true }); return timers.length; },
    stopTimer: (id) => { timers[id - 1].live = false; },
};
// What the script sends back to Padloom, as three-byte messages.
let sent = [];
const connections = [];
const timers = [];
const mixxxMidi = { sendShortMsg: (status, number, value) => sent.push([status, number, value]) };
// Mixxx changing a control: its connections fire with the new value.
function changed(group, key, value) {
    values[`${group},${key}`] = value;
    for (const c of connections) if (c.live && c.group === group && c.key === key) c.callback(value, group, key);
}
function tickTimers() {
    for (const t of timers) if (t.live) t.fn();
}
const context = vm.createContext({ engine, midi: mixxxMidi, print: () => {} });
vm.runInContext(source, context, { filename: "Padloom-scripts.js" });
const Padloom = context.Padloom;
Padloom.init("Padloom", false);

function midi(status, number, value) {
    const b = bindings.get(`${status},${number}`);
    if (!b) throw new Error(`message ${status.toString(16)} ${number.toString(16)} is not bound`);
    if (b.script) {
        const [prefix, fn] = b.key.split(".");
        if (prefix !== "Padloom" || typeof Padloom[fn] !== "function") throw new Error(`${b.key} is not a function`);
        Padloom[fn](status & 0x0f, number, value, status, b.group);
    } else {
        calls.push(["normal", b.group, b.key, value]);
    }
}

// What Padloom sends for `ticks` platter ticks: steps of at most 63, each as 64 + step.
function jogMessages(channel, number, ticks) {
    const out = [];
    while (ticks !== 0) {
        const step = Math.max(-63, Math.min(63, ticks));
        out.push([0xb0 | channel, number, 64 + step]);
        ticks -= step;
    }
    return out;
}

// --- checks ---------------------------------------------------------------------------------
let failures = 0;
function same(a, b) {
    if (typeof a === "number" && typeof b === "number") return Math.abs(a - b) < 1e-9;
    if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => same(x, b[i]));
    return a === b;
}
function expectCalls(what, messages, expected) {
    calls = [];
    for (const m of messages) midi(...m);
    if (!same(calls, expected)) {
        failures++;
        console.error(`FAIL ${what}\n  expected ${JSON.stringify(expected)}\n  got      ${JSON.stringify(calls)}`);
    }
}

const eq1 = "[EqualizerRack1_[Channel1]_Effect1]";
const eq2 = "[EqualizerRack1_[Channel2]_Effect1]";

// Platter held, half a turn forwards (400 ticks), released: the record follows the hand in
// samples of the track (both channels), 1.8 s of audio per 800 ticks.
values["[Channel1],track_samplerate"] = 44100;
values["[Channel2],track_samplerate"] = 48000;
function heldPositions(group, rate, steps) {
    const out = [];
    let at = 0;
    for (const step of steps) {
        at += step * (1.8 / 800) * 2 * rate;
        out.push(["setValue", group, "scratch_position", at]);
    }
    return out;
}
const scratch = [[0x90, 0x36, 127], ...jogMessages(0, 0x22, 400), [0x80, 0x36, 0]];
expectCalls("scratch: touch, 400 ticks, release", scratch, [
    ["setValue", "[Channel1]", "scratch_position", 0],
    ["setValue", "[Channel1]", "scratch_position_enable", 1],
    ...heldPositions("[Channel1]", 44100, [63, 63, 63, 63, 63, 63, 22]),
    ["setValue", "[Channel1]", "scratch_position_enable", 0],
]);
const last = calls[calls.length - 2];
if (Math.abs(last[3] - 0.9 * 2 * 44100) > 1e-6) {
    failures++;
    console.error(`FAIL half a turn is 0.9 s of audio: ${last[3]} samples`);
}
expectCalls("scratch backwards on the right deck", [[0x91, 0x36, 127], ...jogMessages(1, 0x22, -70), [0x81, 0x36, 0]], [
    ["setValue", "[Channel2]", "scratch_position", 0],
    ["setValue", "[Channel2]", "scratch_position_enable", 1],
    ...heldPositions("[Channel2]", 48000, [-63, -7]),
    ["setValue", "[Channel2]", "scratch_position_enable", 0],
]);
expectCalls("a release without a touch does nothing", [[0x81, 0x36, 0]], []);

// One tick nudges as Padloom's own bend does: 0.45 x 1.8 s per 800 ticks, and Mixxx moves a
// playing track by 0.1 x jog buffers. With 20 ms buffers, one tick is a jog of 0.50625.
values["[Master],audio_buffer_size"] = 20;
const tick = (0.45 * 1.8 / 800) / (0.1 * 0.020);
expectCalls("bend both ways: each message adds to what Mixxx has not read yet", [[0xb1, 0x21, 70], [0xb1, 0x21, 58], [0xb0, 0x21, 64]], [
    ["setValue", "[Channel2]", "jog", 6 * tick],
    ["setValue", "[Channel2]", "jog", 0],
    ["setValue", "[Channel1]", "jog", 0],
]);
expectCalls("a burst inside one audio buffer keeps every tick", [[0xb0, 0x21, 72], [0xb0, 0x21, 72], [0xb0, 0x21, 127]], [
    ["setValue", "[Channel1]", "jog", 8 * tick],
    ["setValue", "[Channel1]", "jog", 16 * tick],
    ["setValue", "[Channel1]", "jog", 79 * tick],
]);
values["[Channel1],jog"] = 0; // Mixxx read and cleared it
expectCalls("platter ticks without a hold nudge", [[0xb0, 0x22, 65]], [["setValue", "[Channel1]", "jog", tick]]);
values["[Channel1],jog"] = 0;
values["[Master],audio_buffer_size"] = 5;
expectCalls("a shorter buffer: more jog per tick, the same nudge in seconds", [[0xb0, 0x21, 65]], [
    ["setValue", "[Channel1]", "jog", (0.45 * 1.8 / 800) / (0.1 * 0.005)],
]);
values["[Channel1],jog"] = 0;
delete values["[Master],audio_buffer_size"];
expectCalls("buffer size unknown: 1024 frames at 44100 Hz", [[0xb0, 0x21, 65]], [
    ["setValue", "[Channel1]", "jog", (0.45 * 1.8 / 800) / (0.1 * 1024 / 44100)],
]);
values["[Channel1],jog"] = 0;

expectCalls("EQ knobs: ends and exact centre", [[0xb0, 0x10, 64], [0xb1, 0x11, 0], [0xb0, 0x12, 127], [0xb1, 0x10, 32]], [
    ["setParameter", eq1, "parameter3", 0.5],
    ["setParameter", eq2, "parameter2", 0],
    ["setValue", eq1, "parameter1", 4],
    ["setParameter", eq2, "parameter3", 0.25],
]);
expectCalls("EQ knob one below the top stays a parameter", [[0xb1, 0x12, 126]], [
    ["setParameter", eq2, "parameter1", 0.5 + 62 / 126],
]);
expectCalls("filter centre is off", [[0xb1, 0x13, 64], [0xb0, 0x13, 127]], [
    ["setParameter", "[QuickEffectRack1_[Channel2]]", "super1", 0.5],
    ["setParameter", "[QuickEffectRack1_[Channel1]]", "super1", 1],
]);
expectCalls("channel fader is linear", [[0xb0, 0x14, 127], [0xb1, 0x14, 0], [0xb0, 0x14, 64]], [
    ["setParameter", "[Channel1]", "volume", 1],
    ["setParameter", "[Channel2]", "volume", 0],
    ["setParameter", "[Channel1]", "volume", 64 / 127],
]);
expectCalls("tempo: centre is 0 %, top is faster", [[0xb0, 0x15, 64], [0xb0, 0x15, 127], [0xb1, 0x15, 0]], [
    ["setValue", "[Channel1]", "rate", 0],
    ["setValue", "[Channel1]", "rate", 1],
    ["setValue", "[Channel2]", "rate", -1],
]);
values["[Channel1],rate_dir"] = -1;
expectCalls("tempo follows an inverted slider setting", [[0xb0, 0x15, 127]], [["setValue", "[Channel1]", "rate", -1]]);
expectCalls("crossfader", [[0xb2, 0x08, 65], [0xb2, 0x08, 0], [0xb2, 0x08, 64]], [
    ["setParameter", "[Master]", "crossfader", 0.5 + 1 / 126],
    ["setParameter", "[Master]", "crossfader", 0],
    ["setParameter", "[Master]", "crossfader", 0.5],
]);

expectCalls("loop toggles on press only", [[0x90, 0x14, 127], [0x80, 0x14, 0]], [
    ["setValue", "[Channel1]", "beatloop_activate", 1],
]);
values["[Channel1],loop_enabled"] = 1;
expectCalls("loop press while looping exits", [[0x90, 0x14, 127]], [["setValue", "[Channel1]", "reloop_toggle", 1]]);
expectCalls("sync press locks, its release does nothing", [[0x90, 0x58, 127], [0x80, 0x58, 0]], [
    ["setValue", "[Channel1]", "sync_enabled", 1],
]);
expectCalls("the next sync press unlocks", [[0x90, 0x58, 127], [0x80, 0x58, 0]], [
    ["setValue", "[Channel1]", "sync_enabled", 0],
]);
expectCalls("buttons reach their controls on press and release", [[0x91, 0x0b, 127], [0x81, 0x0b, 0], [0x90, 0x0c, 127]], [
    ["normal", "[Channel2]", "play", 127],
    ["normal", "[Channel2]", "play", 0],
    ["normal", "[Channel1]", "cue_default", 127],
]);

// --- feedback --------------------------------------------------------------------------------
function expectSent(what, action, expected) {
    sent = [];
    action();
    if (!same(sent, expected)) {
        failures++;
        console.error(`FAIL ${what}\n  expected ${JSON.stringify(expected)}\n  got      ${JSON.stringify(sent)}`);
    }
}
const fine = (channel, number, v) => [[0xb0 | channel, number, v >> 7], [0xb0 | channel, number + 32, v & 0x7f]];
if (timers.length !== 1 || timers[0].millis > 1000 / 30 + 1) {
    failures++;
    console.error(`FAIL one timer at most 30 times a second: ${JSON.stringify(timers)}`);
}
values["[Channel1],rate_dir"] = 1;
values["[Channel1],rateRange"] = 0.08;
expectSent("tempo: +8 % at the slider's top", () => changed("[Channel1]", "rate", 1), fine(0, 21, Math.round(16383 * 0.54)));
values["[Channel2],rate_dir"] = -1;
values["[Channel2],rateRange"] = 0.5;
expectSent("tempo of an inverted slider", () => changed("[Channel2]", "rate", 0.2), fine(1, 21, Math.round(16383 * 0.45)));
expectSent("loop length in 1/32 beats", () => changed("[Channel1]", "beatloop_size", 0.125), fine(0, 22, 4));
expectSent("a huge loop is capped", () => changed("[Channel1]", "beatloop_size", 1024), fine(0, 22, 16383));
expectSent("duration in seconds", () => changed("[Channel2]", "duration", 245.4), fine(1, 24, 245));
expectSent("bpm in 1/32", () => changed("[Channel1]", "bpm", 127.5), fine(0, 26, 4080));
expectSent("position waits for the timer", () => {
    changed("[Channel1]", "playposition", 0.25);
    changed("[Channel1]", "playposition", 0.5);
}, []);
expectSent("the timer sends the latest position, the beat and the meters",
    () => {
        changed("[Channel1]", "beat_distance", 0.5);
        changed("[Channel2]", "VuMeter", 1);
        changed("[Master]", "VuMeterL", 0.25);
        changed("[Master]", "VuMeterR", 2); // out of range: capped
        tickTimers();
    },
    [...fine(0, 23, Math.round(0.5 * 16383)), [0xb0, 25, 64], [0xb1, 27, 127], [0xb2, 27, 32], [0xb2, 28, 127]]);
expectSent("an unchanged value is not sent again", () => {
    changed("[Channel1]", "playposition", 0.5);
    tickTimers();
}, []);
expectSent("a position before the start is 0", () => {
    changed("[Channel1]", "playposition", -0.01);
    tickTimers();
}, fine(0, 23, 0));
Padloom.shutdown();
expectSent("after shutdown nothing is sent", () => {
    changed("[Channel1]", "bpm", 120);
    tickTimers();
}, []);
if (failures) process.exit(1);
console.log("mixxx session: all engine calls as intended");
