// The application's microphone.
#include "app/capture/AppAudioService.h"

#include "base/InstallLayout.h"
#include "platform/audio/AudioModule.h"
#include "platform/permissions/PermissionBackend.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/Permissions.h"

#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAudio, "kestrin.audio")

namespace kestrin {

AudioService::Access AppAudioService::microphoneAccess()
{
    switch (Permissions::shared().backend().microphoneAccess()) {
    case PermissionBackend::Access::granted: return Access::granted;
    case PermissionBackend::Access::denied: return Access::denied;
    // An undecided permission leaves the switch and is answered by the return below.
    case PermissionBackend::Access::notDetermined: break;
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
    // The recording module, looked for once; it stays loaded.
    using Entry = AudioRecorder* (*)(const QString&);
    // This runs on the first call only, so a failed lookup is logged once and not tried again
    // while the application runs. QLibrary's destructor does not unload the library, which keeps
    // the entry's address valid after the local object is gone.
    static const Entry entry = [] {
        QLibrary library(QDir(InstallLayout::programDir()).filePath(QString::fromLatin1(kAudioModule)));
        const auto found = reinterpret_cast<Entry>(library.resolve(kAudioRecorderEntry));
        if (!found)
            qCWarning(lcAudio).noquote() << "Nothing can be recorded:" << library.errorString();
        return found;
    }();
    // The caller owns the recorder and has to check it: the pointer is null when the module or its
    // entry was not found.
    return std::unique_ptr<AudioRecorder>(entry ? entry(path) : nullptr);
}

} // namespace kestrin
