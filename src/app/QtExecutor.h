#pragma once

#include "core/Executor.h"

#include <QObject>

namespace padloom {

/// Runs posted work on the Qt main thread through a queued call on a main-thread object.
class QtExecutor : public Executor {
  public:
    /// Must be created on the main thread, after the application object.
    QtExecutor();
    /// any thread
    void post(std::function<void()> fn) override;

  private:
    QObject context_; ///< lives on the main thread; queued calls run there
};

} // namespace padloom
