// The side panels' bodies and track titles.
#include "render/DeckPanelView.h"

#include "render/Paint.h"

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kCorner = 10;
constexpr double kNumberRow = 27;   // the deck's number below the panel's top, points
constexpr double kNumberSize = 22;
constexpr double kLoadCorner = 6;
constexpr double kLoadTextSize = 11.5;
constexpr double kKeyGap = 16;      // the key chip's centre left of the Load button
constexpr double kKeyRoom = 30;     // room the chip needs on either side
constexpr double kKeyWidth = 18, kKeyHeight = 17;
constexpr double kTitleRow = 60, kSecondRow = 79;  // below the panel's top, points
constexpr double kTitleSize = 15, kSecondSize = 12;

} // namespace

void DeckPanelView::staticOn(QPainter& p, const Renderer&, const Panel& P) const {
    const Rect& body = P.place.panel;
    paint::fillRounded(p, body, kCorner, Theme::panel);
    drawLabel(p, std::to_string(deck_ + 1), {P.rows.left, body.minY() + kNumberRow}, Anchor::leading,
              Theme::readout(kNumberSize, Weight::bold), accent());

    const Rect& B = P.place.loadButton;
    paint::strokeRounded(p, B, kLoadCorner, Theme::hairline, 1);
    drawLabel(p, P.midi ? "Load" : "Load…", {B.midX(), B.midY()}, Anchor::center,
              Theme::text(kLoadTextSize, Weight::medium), Theme::ink);
    if (B.minX() - kKeyRoom > P.rows.left + kKeyRoom) {
        const double x = B.minX() - kKeyGap;
        paint::keyChip(p, {x - kKeyWidth / 2, B.midY() - kKeyHeight / 2, kKeyWidth, kKeyHeight},
                       deck_ == 0 ? "R" : "U");
    }
}

void TrackTitleView::staticOn(QPainter& p, const Renderer& r, const Panel& P) const {
    // A failed load keeps the track that is on the deck in view: its title stays on the first
    // line and the failure takes the second. An empty deck shows the failure and its reason.
    const Deck& deck = P.deck;
    const bool failed = !P.midi && !deck.loading && deck.error.has_value();
    std::string title;
    std::string second = deck.artist;
    bool secondHot = !deck.notice.empty();
    if (!deck.notice.empty()) second = deck.notice;
    if (P.midi) {
        title = "Your DJ software, deck " + std::to_string(deck_ + 1);
        second = P.remote ? r.m.answeringText() : "Sent as MIDI, channel " + std::to_string(deck_ + 1);
        secondHot = false;
    } else if (deck.loading) {
        title = "Loading…";
    } else if (failed && !deck.track) {
        title = *deck.error;
        second = deck.errorReason;
        secondHot = true;
    } else if (failed) {
        title = deck.title;
        second = deck.errorText();
        secondHot = true;
    } else {
        title = deck.title;
    }
    const double top = P.place.panel.minY();
    drawLabel(p, Renderer::fit(title, kTitleSize, Weight::semibold, P.width), {P.rows.left, top + kTitleRow},
              Anchor::leading, Theme::text(kTitleSize, Weight::semibold),
              failed && !deck.track ? Theme::hot : Theme::ink);
    drawLabel(p, Renderer::fit(second, kSecondSize, Weight::regular, P.width),
              {P.rows.left, top + kSecondRow}, Anchor::leading, Theme::text(kSecondSize),
              secondHot ? Theme::hot : Theme::ink2);
}

} // namespace padloom
