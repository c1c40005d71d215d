// Titles and artists come from tags in any script: with the fonts the program installs, the
// deck's text finds a glyph for every letter of Chinese, Japanese and Korean titles, where the
// interface's own fonts alone drew empty boxes.
#include "GuiApp.h"
#include "render/Theme.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace padloom {
namespace {

// Glyphs that no font had for `text`, laid out in the deck title's style with Qt's fallback.
int missingGlyphs(const QString& text) {
    QTextLayout layout(text, Theme::font(Theme::text(15, Theme::Weight::semibold)));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes())
            missing += glyph == 0; // glyph 0 is a font's "missing" box
    }
    return missing;
}

TEST(ScriptCoverage, CjkTitlesHaveAGlyphForEveryLetter) {
    test::ensureGuiApp();
    const char* titles[] = {
        "夜の街を走る",          // Japanese: kanji and hiragana
        "カタカナ・タイトル",     // katakana
        "北京之夜",              // Chinese (simplified)
        "臺北之夜",              // Chinese (traditional)
        "서울의 밤",             // Korean
        "Night Drive 東京 Mix",  // mixed with Latin
    };
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        EXPECT_EQ(missingGlyphs(QString::fromUtf8(title)), 0);
    }
}

} // namespace
} // namespace padloom
