// The render gate: only the token that holds the mixer renders, the headphone mix included.
#include "dsp/RenderGate.h"

#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <vector>

namespace padloom {
namespace {

// Two mixers in the same state, one rendered straight and one through a gate.
struct Twins {
    TrackBufferPtr track = test::makeTrack(48000, 48000, test::sineTone(440, 48000, 0.3));
    MixerDSP straight{48000}, gated{48000};
    Twins() {
        for (MixerDSP* m : {&straight, &gated}) {
            test::DeckDriver deck(m->deck(0));
            deck.load(track.get());
            deck.play(true);
            m->deck(0).headphoneCue.store(true);
            m->master().headphoneMix.store(0.25f);
        }
    }
};

// The holder's render with phones is the mixer's own render with phones, in every output;
// any other token gets silence in all four and leaves the mixer where it was.
TEST(RenderGateTest, RenderWithPhonesIsTheMixersOwnForTheHolderOnly) {
    Twins t;
    RenderGate gate(t.gated);
    const std::uint32_t holder = gate.newToken(), other = gate.newToken();
    gate.open(holder);
    constexpr int n = 1000;
    std::vector<float> l(n), r(n), pl(n), pr(n), gl(n, 1.0f), gr(n, 1.0f), gpl(n, 1.0f),
        gpr(n, 1.0f);
    EXPECT_FALSE(gate.renderWithPhones(other, n, gl.data(), gr.data(), gpl.data(), gpr.data()));
    for (const auto* v : {&gl, &gr, &gpl, &gpr})
        for (float x : *v) ASSERT_EQ(x, 0.0f);
    t.straight.render(n, l.data(), r.data(), pl.data(), pr.data());
    EXPECT_TRUE(gate.renderWithPhones(holder, n, gl.data(), gr.data(), gpl.data(), gpr.data()));
    EXPECT_EQ(gl, l);
    EXPECT_EQ(gr, r);
    EXPECT_EQ(gpl, pl);
    EXPECT_EQ(gpr, pr);
    EXPECT_NE(pl, std::vector<float>(n, 0.0f)) << "the phones carried the cued deck";
}

} // namespace
} // namespace padloom
