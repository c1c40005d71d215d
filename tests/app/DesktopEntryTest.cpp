// The desktop entry offers Padloom for the audio files it plays, as file managers see them.
#include <QFile>
#include <QMimeDatabase>
#include <QStringList>

#include <gtest/gtest.h>

namespace padloom::test {
namespace {

QStringList declaredTypes() {
    QFile entry(
        QStringLiteral(PADLOOM_SOURCE_DIR "/resources/desktop/io.github.padloom.Padloom.desktop"));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    for (const QByteArray& line : entry.readAll().split('\n')) {
        if (line.startsWith("MimeType="))
            return QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
    }
    return {};
}

TEST(DesktopEntryTest, DeclaresTheTypeAFileManagerGivesEachPlayableFormat) {
    const QStringList declared = declaredTypes();
    ASSERT_FALSE(declared.isEmpty()) << "no MimeType line";
    // The same database as file managers (shared-mime-info), by name as "Open With" goes.
    const QMimeDatabase db;
    for (const char* name : {"a.mp3", "a.flac", "a.wav", "a.ogg", "a.oga", "a.opus", "a.m4a",
                             "a.aac", "a.aiff", "a.aif", "a.mka", "a.wma", "a.wv", "a.ape"}) {
        const QMimeType type =
            db.mimeTypeForFile(QString::fromLatin1(name), QMimeDatabase::MatchExtension);
        ASSERT_TRUE(type.isValid()) << name;
        EXPECT_TRUE(declared.contains(type.name())) << name << " is " << type.name().toStdString();
    }
    // Every declared type is one the database knows (a name or an alias of one).
    for (const QString& t : declared)
        EXPECT_TRUE(db.mimeTypeForName(t).isValid()) << t.toStdString();
}

} // namespace
} // namespace padloom::test
