// What every process that shows our views does once: pick the renderer, the
// controls style, register the QML module and prepare an engine.
#pragma once

class QQmlEngine;

namespace kestrin::QmlSetup {

// Before the first window: the software renderer where there is no display
// (QT_QPA_PLATFORM=offscreen) and the controls style our views are drawn for.
void prepareApplication();
// Registers the "Kestrin" module's C++ types (idempotent).
void registerModule();
// Import path and image providers of an engine.
void prepareEngine(QQmlEngine& engine);

} // namespace kestrin::QmlSetup
