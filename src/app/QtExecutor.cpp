#include "app/QtExecutor.h"

#include <QMetaObject>

namespace padloom {

QtExecutor::QtExecutor() = default;

void QtExecutor::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        &context_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

} // namespace padloom
