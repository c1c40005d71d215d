// Drawing cost of the three layers at the default window size, scale 2, with both demo decks
// playing. The live layer is drawn every display frame; the static and text layers only when
// their versions change; a window repaints only the boxes a frame changes.
#include "core/MidiInbox.h"
#include "core/TouchRouter.h"
#include "render/DeckView.h"
#include "render/LiveInputs.h"
#include "render/Renderer.h"
#include "render/Typography.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace padloom;

constexpr double kWidth = 1440, kHeight = 900, kScale = 2;
constexpr int kFrameSamples = 800; // a sixtieth of a second at 48 kHz

void ensureApp() {
    if (QGuiApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "padloom-bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// Both demos playing a few buffers in, as in the snapshot.
std::shared_ptr<AppModel> playingModel() {
    ensureApp();
    auto model = AppModel::create();
    model->loadDemos(true);
    model->frame({kWidth, kHeight}, 1000);
    model->seek(0, 21.4);
    model->togglePlay(0);
    model->seek(1, 17.3);
    model->togglePlay(1);
    model->toggleLoop(0);
    std::array<float, 2048> l{}, r{};
    double now = 1000;
    for (int k = 0; k < 6; ++k) {
        model->mixer().render(2048, l.data(), r.data());
        model->frame({kWidth, kHeight}, now += 2048 / 48000.0);
    }
    return model;
}

// The same with pad mode on, a finger on each platter and a Teach twist under way: the card
// and guides are drawn every frame too.
std::shared_ptr<AppModel> teachingModel() {
    auto model = playingModel();
    model->setPadMode(true);
    model->startTeach();
    const Layout& L = model->layout();
    for (int d = 0; d < 2; ++d) {
        const Point c = L.decks[d].jogCenter;
        model->router().began(TouchId::finger(d + 1), {c.x + 0.4 * L.decks[d].jogRadius, c.y}, 0,
                              TouchRouter::Kind::finger);
    }
    Teach& teach = *model->teach();
    teach.began(ControlID::filter(0));
    teach.twist(-0.7, ControlID::filter(0));
    teach.twist(1.2, ControlID::filter(0));
    return model;
}

template <class Draw>
void drawLayer(benchmark::State& state, Draw&& draw,
               std::shared_ptr<AppModel> (*make)() = playingModel) {
    const auto model = make();
    const LiveInputs inputs = gatherInputs(model->router());
    const Layout& layout = model->layout();
    QImage image = makeCanvasImage(kWidth, kHeight, kScale);
    double t = 1000;
    for (auto _ : state) {
        // Clearing the 20 MB canvas is the harness's work, not the layer's: in a frame the
        // layer is painted over the blitted static layer.
        state.PauseTiming();
        image.fill(Qt::transparent);
        state.ResumeTiming();
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(kScale, kScale);
        // The frame time moves, so the waveform scrolls and the pulses change.
        model->deck(0).pos += 1.0 / 60;
        model->deck(1).pos += 1.0 / 60;
        draw(Renderer(*model, layout, t += 1.0 / 60, &inputs), p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LiveLayer(benchmark::State& state) {
    drawLayer(state, [](const Renderer& r, QPainter& p) { r.drawLive(p); });
}
BENCHMARK(BM_LiveLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveLayerTeaching(benchmark::State& state) {
    drawLayer(
        state, [](const Renderer& r, QPainter& p) { r.drawLive(p); }, teachingModel);
}
BENCHMARK(BM_LiveLayerTeaching)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StaticLayer(benchmark::State& state) {
    drawLayer(state, [](const Renderer& r, QPainter& p) { r.drawStatic(p); });
}
BENCHMARK(BM_StaticLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextLayer(benchmark::State& state) {
    drawLayer(state, [](const Renderer& r, QPainter& p) { r.drawText(p); });
}
BENCHMARK(BM_TextLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole frame as the window composes it: cached layers blitted, live layer drawn.
void BM_ComposedFrame(benchmark::State& state) {
    const auto model = playingModel();
    QImage image = makeCanvasImage(kWidth, kHeight, kScale);
    DeckView view;
    double t = 1001;
    for (auto _ : state) {
        QPainter p(&image);
        p.scale(kScale, kScale);
        view.draw(p, *model, kWidth, kHeight, t += 1.0 / 60, false, kScale);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComposedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame as the window paints it: the boxes the view finds changed, onto the picture the
// frames before left. Idle: the demo decks loaded and paused (only PLAY rings breathe).
// Playing: both decks a sixtieth of a second on. Compare with BM_ComposedFrame, the whole
// repaint, in the same run.
void composedPartial(benchmark::State& state, std::shared_ptr<AppModel> model, bool playing) {
    QImage image = makeCanvasImage(kWidth, kHeight, kScale);
    DeckView view;
    double t = 1001;
    std::size_t boxes = 0;
    std::array<float, kFrameSamples> l{}, r{};
    const auto frame = [&](bool timed) {
        t += 1.0 / 60;
        if (playing) {
            // The audio of one frame moves the decks on; rendering it is not drawing.
            if (timed) state.PauseTiming();
            model->mixer().render(kFrameSamples, l.data(), r.data());
            if (timed) state.ResumeTiming();
        }
        model->frame({kWidth, kHeight}, t);
        const std::vector<QRect> changed = view.changes(*model, kWidth, kHeight, t, kScale);
        QPainter p(&image);
        p.scale(kScale, kScale);
        view.paint(p, *model, kWidth, kHeight, t, kScale, nullptr, &changed);
        return changed.size();
    };
    frame(false); // the first frame paints everything
    for (auto _ : state) {
        boxes += frame(true);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["boxes"] =
        static_cast<double>(boxes) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ComposedFramePartialIdle(benchmark::State& state) {
    ensureApp();
    auto model = AppModel::create();
    model->loadDemos(true);
    model->frame({kWidth, kHeight}, 1000);
    composedPartial(state, model, false);
}
BENCHMARK(BM_ComposedFramePartialIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComposedFramePartialPlaying(benchmark::State& state) {
    composedPartial(state, playingModel(), true);
}
BENCHMARK(BM_ComposedFramePartialPlaying)->Unit(benchmark::kMillisecond)->UseRealTime();

// A port whose input the benchmark fills, through the same ring the JACK input uses.
class InboxPort : public MidiSink {
public:
    explicit InboxPort(MidiInbox& inbox) : inbox_(inbox) {}
    bool send(std::uint8_t, std::uint8_t, std::uint8_t) override { return true; }
    std::size_t receive(MidiEvent* out, std::size_t max) override { return inbox_.take(out, max); }

private:
    MidiInbox& inbox_;
};

// A frame of controller mode under a flood of feedback, 10,000 messages a second: at 60
// frames a second each frame takes 167 messages (positions, beat phases and meters of both
// decks, the master meter, a play light every tenth of a second), decodes them and paints
// the boxes that changed.
void BM_ComposedFrameFeedbackFlood(benchmark::State& state) {
    ensureApp();
    auto inbox = std::make_unique<MidiInbox>();
    AppModel::Services services;
    services.midiPort = std::make_unique<InboxPort>(*inbox);
    auto model = AppModel::create(true, std::move(services));
    model->setControllerMode(true);
    QImage image = makeCanvasImage(kWidth, kHeight, kScale);
    DeckView view;
    double t = 1001;
    int step = 0;
    constexpr int kPerFrame = 10000 / 60;
    const auto push = [&](std::uint8_t s, std::uint8_t a, std::uint8_t b) {
        const std::uint8_t m[3] = {s, a, b};
        inbox->push(m, 3);
    };
    const auto frame = [&] {
        for (int k = 0; k < kPerFrame; ++step) {
            const auto deck = static_cast<std::uint8_t>(step & 1);
            const auto v = static_cast<std::uint8_t>(step & 0x7F);
            push(0xB0 | deck, 23, v); // position, both halves
            push(0xB0 | deck, 55, v);
            push(0xB0 | deck, 25, v); // beat phase
            push(0xB0 | deck, 27, v); // channel meter
            push(0xB2, 27, v);        // master meter
            push(0xB0 | deck, 24, 1); // duration, both halves
            push(0xB0 | deck, 56, 0);
            k += 7;
            if (step % 360 == 0) {
                push(0x90 | deck, 11, (step / 360) % 2 ? 127 : 0); // play light
                push(0x90 | deck, 70, 127);                         // loaded
                k += 2;
            }
        }
        model->frame({kWidth, kHeight}, t += 1.0 / 60);
        const std::vector<QRect> changed = view.changes(*model, kWidth, kHeight, t, kScale);
        QPainter p(&image);
        p.scale(kScale, kScale);
        view.paint(p, *model, kWidth, kHeight, t, kScale, nullptr, &changed);
    };
    frame(); // the first frame paints everything
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["accepted"] = static_cast<double>(model->remote().accepted);
    state.counters["ignored"] = static_cast<double>(model->remote().ignored);
}
BENCHMARK(BM_ComposedFrameFeedbackFlood)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
