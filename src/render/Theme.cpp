// The palette and the text faces of the surface.
#include "render/Theme.h"

#include <QFontDatabase>

#include <vector>

namespace padloom::Theme {
namespace {

constexpr double kCaptionTracking = 0.06; // tracking of captions per point of size

QFont::Weight qtWeight(Weight w) {
    switch (w) {
    case Weight::regular: return QFont::Normal;
    case Weight::medium: return QFont::Medium;
    case Weight::semibold: return QFont::DemiBold;
    case Weight::bold: return QFont::Bold;
    }
    return QFont::Normal;
}

// Inter when installed: close to the system face the surface was designed with. Its
// condensed width does not exist, so captions use DejaVu Sans Condensed, a real condensed face.
QString sansFamily() {
    static const QString family =
        QFontDatabase::families().contains(QStringLiteral("Inter")) ? QStringLiteral("Inter")
                                                                    : QStringLiteral("sans-serif");
    return family;
}

QString condensedFamily() {
    static const QString family =
        QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Condensed"))
            ? QStringLiteral("DejaVu Sans Condensed")
            : sansFamily();
    return family;
}

} // namespace

QColor alpha(const QColor& c, double k) {
    QColor out = c;
    out.setAlphaF(static_cast<float>(c.alphaF() * k));
    return out;
}

TextStyle text(double size, Weight weight) { return TextStyle{size, weight, false, false, 0, false}; }

TextStyle readout(double size, Weight weight) { return TextStyle{size, weight, true, false, 0, false}; }

TextStyle caption(double size, Weight weight) {
    return TextStyle{size, weight, false, true, kCaptionTracking * size, true};
}

QFont font(const TextStyle& style) {
    // A few dozen styles occur at one window size; a linear list beats hashing doubles.
    // Sizes that follow the surface change on resize, so the list is bounded.
    static std::vector<std::pair<TextStyle, QFont>> cache;
    for (const auto& [key, f] : cache) {
        if (key == style) return f;
    }
    QFont f(style.condensed ? condensedFamily() : sansFamily());
    f.setPointSizeF(style.size);
    // DejaVu Sans Condensed has no semibold; bold is the nearest real face.
    const Weight w = style.condensed && style.weight == Weight::semibold ? Weight::bold : style.weight;
    f.setWeight(qtWeight(w));
    f.setHintingPreference(QFont::PreferNoHinting);
    // Grey antialiasing on every target: a window whose screen asks for subpixel text would
    // otherwise draw its live text unlike the cached layers and the snapshot.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    f.setKerning(true);
    if (style.tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking);
    if (cache.size() > 256) cache.clear();
    cache.emplace_back(style, f);
    return f;
}

} // namespace padloom::Theme
