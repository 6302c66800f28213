// What every process that shows our views does once: pick the renderer, the
// controls style, register the QML module and prepare an engine.
#pragma once

class QQmlEngine;
class QUrl;

namespace kestrin::QmlSetup {

// Before the first window: the software renderer where there is no display
// (QT_QPA_PLATFORM=offscreen) and the controls style our views are drawn for.
void prepareApplication();
// Registers the "Kestrin" module's C++ types (idempotent).
void registerModule();
// Import path and image providers of an engine, and its network: the
// engine reads only local resources (files, resources, data and our image
// providers), so no image named in a text item ever reaches the network.
void prepareEngine(QQmlEngine& engine);
// Whether the views' engine may read `url`: local schemes only.
bool isLocalResource(const QUrl& url);

} // namespace kestrin::QmlSetup
