// What the user is looking at when a capture starts: the front application's
// window as a picture, and for a web browser the page's title from the window
// title and its address where the desktop tells it (else one log line says
// why not). Every outcome writes its line to the capture log. Never fails:
// none when there is nothing to capture.
#pragma once

#include "capture/CaptureInput.h"

#include <optional>

namespace kestrin {

class WindowSource;

namespace FrontWindowCapture {

std::optional<CaptureInput> capture(WindowSource& windows);
// The page's title in a browser's window title: the title without the
// browser's own name after the last " - " or " — ".
QString pageTitle(const QString& windowTitle);

} // namespace FrontWindowCapture
} // namespace kestrin
