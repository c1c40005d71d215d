#include "library/AnalysisAdapter.h"

namespace padloom::library {

StoredAnalysis toStored(const Waveform& w) {
    StoredAnalysis s;
    s.count = w.count;
    s.low = w.low;
    s.mid = w.mid;
    s.high = w.high;
    s.ovLow = w.ovLow;
    s.ovMid = w.ovMid;
    s.ovHigh = w.ovHigh;
    s.duration = w.duration;
    s.bpm = w.bpm;
    s.firstBeat = w.firstBeat;
    s.gain = w.gain;
    return s;
}

WaveformPtr toWaveform(const StoredAnalysis& s) {
    auto w = std::make_shared<Waveform>();
    w->count = s.count;
    w->low = s.low;
    w->mid = s.mid;
    w->high = s.high;
    w->ovLow = s.ovLow;
    w->ovMid = s.ovMid;
    w->ovHigh = s.ovHigh;
    w->duration = s.duration;
    w->bpm = s.bpm;
    w->firstBeat = s.firstBeat;
    w->gain = s.gain;
    w->analysed = s.duration;
    return w;
}

} // namespace padloom::library
