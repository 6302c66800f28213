// The first-frame gate's state, one per process, shared by every engine.
#include "app/shell/FirstFrameState.h"

namespace kestrin {

FirstFrameState& FirstFrameState::shared()
{
    static FirstFrameState state;
    return state;
}

FirstFrameState* FirstFrameState::create(QQmlEngine*, QJSEngine*)
{
    FirstFrameState* state = &shared();
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

void FirstFrameState::setDrawn(bool drawn)
{
    if (drawn_ == drawn)
        return;
    drawn_ = drawn;
    Q_EMIT drawnChanged();
}

} // namespace kestrin
