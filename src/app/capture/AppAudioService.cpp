// The application's microphone.
#include "app/capture/AppAudioService.h"

#include "app/permissions/PermissionAsk.h"
#include "app/permissions/Permissions.h"
#include "platform/audio/QtAudioRecorder.h"
#include "platform/permissions/PermissionBackend.h"

namespace kestrin {

AudioService::Access AppAudioService::microphoneAccess()
{
    switch (Permissions::shared().backend().microphoneAccess()) {
    case PermissionBackend::Access::granted:
        return Access::granted;
    case PermissionBackend::Access::denied:
        return Access::denied;
    case PermissionBackend::Access::notDetermined:
        break;
    }
    return Access::notDetermined;
}

QCoro::Task<bool> AppAudioService::askForMicrophone()
{
    QCoro::Task<bool> asking = PermissionAsk::shared().ensure(PermissionKind::microphone);
    co_return co_await asking;
}

std::unique_ptr<AudioRecorder> AppAudioService::makeRecorder(const QString& path)
{
    return std::make_unique<QtAudioRecorder>(path);
}

} // namespace kestrin
