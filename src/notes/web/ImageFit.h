// The size a picture is shown at: never enlarged, and shrunk in proportion
// so that its longer side fits a limit.
#pragma once

#include <QSize>

namespace kestrin::ImageFit {

// `size` unchanged when its width is 0 or less or its longer side is at most
// `limit`; otherwise both sides times limit ÷ longer side, rounded, at least 1.
QSize within(const QSize& size, int limit);

} // namespace kestrin::ImageFit
