#include "app/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QString>

namespace padloom {

void MessageBoxAlerts::show(const std::string& message, const std::string& text) {
    QMessageBox box(parent_);
    box.setIcon(QMessageBox::Information);
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace padloom
