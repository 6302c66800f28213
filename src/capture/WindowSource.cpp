// The window source in use; without one installed nothing is on screen.
#include "capture/WindowSource.h"

#include "base/Shared.h"

namespace kestrin {

namespace {

class NoWindows final : public WindowSource {
public:
    std::optional<FrontApp> frontApp() override { return std::nullopt; }
    std::optional<CapturedImage> snapshotWindow(qint64) override { return std::nullopt; }
};

} // namespace

WindowSource& WindowSource::shared()
{
    return sharedInstance<WindowSource>([] { return new NoWindows(); });
}

void WindowSource::setShared(WindowSource* source) { installShared(source); }

} // namespace kestrin
