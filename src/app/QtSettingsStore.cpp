#include "app/QtSettingsStore.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace padloom {

std::optional<std::string> QtSettingsStore::value(const std::string& key) const {
    const QSettings settings(kOrganisation, kApplication);
    const QVariant v = settings.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void QtSettingsStore::setValue(const std::string& key, const std::string& bytes) {
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(QString::fromStdString(key),
                      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace padloom
