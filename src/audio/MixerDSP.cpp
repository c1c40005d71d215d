#include "audio/MixerDSP.h"

// Placeholder body; the render path is filled in with the mixer work.
namespace padloom {

MixerDSP::MixerDSP(double sampleRate)
    : sampleRate_(sampleRate), decks_(new DeckShared[2]), master_(new MasterShared),
      rt_(new DeckRT[2]), tmpL_(new float[kChunk]()), tmpR_(new float[kChunk]()), kScratch_(0),
      kStart_(0), kStop_(0), kRelease_(0), kCoast_(0), kPos_(0), fadeStep_(0) {}

MixerDSP::~MixerDSP() {
    delete[] decks_;
    delete master_;
    delete[] rt_;
    delete[] tmpL_;
    delete[] tmpR_;
}

void MixerDSP::render(int, float*, float*) noexcept {}
void MixerDSP::renderDeck(int, int, float*, float*, float) noexcept {}

} // namespace padloom
