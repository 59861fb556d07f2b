#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// A QCoreApplication for tests of code that needs an event loop (queued signals, timers).
// Window tests create their own QApplication instead.
QCoreApplication& coreApplication();

// Processes events until `done` returns true or `timeoutMs` passes; returns `done()`.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000);
