#include "app/QtSettingsStore.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <cstdio>

namespace padloom {

std::optional<std::string> QtSettingsStore::value(const std::string& key) const {
    const QSettings settings(kOrganisation, kApplication);
    const QVariant v = settings.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool QtSettingsStore::setValue(const std::string& key, const std::string& bytes) {
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(QString::fromStdString(key),
                      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // QSettings writes lazily and reports nothing by itself: write now and ask.
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    const char* why = settings.status() == QSettings::AccessError ? "it cannot be written"
                                                                  : "it is not a settings file";
    std::fprintf(stderr, "%s%s (%s)\n", kSaveFailurePrefix,
                 settings.fileName().toLocal8Bit().constData(), why);
    return false;
}

} // namespace padloom
