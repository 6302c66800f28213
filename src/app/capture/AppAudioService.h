// The microphone of the application: its permission as the permissions model
// reads it, the ask window when it is undecided, and recordings through Qt
// Multimedia encoded to AAC/M4A (the recording module, loaded on the first).
#pragma once

#include "capture/AudioService.h"

namespace kestrin {

class AppAudioService final : public AudioService {
public:
    Access microphoneAccess() override;
    QCoro::Task<bool> askForMicrophone() override;
    std::unique_ptr<AudioRecorder> makeRecorder(const QString& path) override;
};

} // namespace kestrin
