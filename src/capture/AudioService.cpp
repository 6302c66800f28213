// The audio service in use; without one installed there is no microphone.
#include "capture/AudioService.h"

#include "base/Shared.h"

namespace kestrin {

namespace {

class NoMicrophone final : public AudioService {
public:
    Access microphoneAccess() override { return Access::granted; }
    QCoro::Task<bool> askForMicrophone() override { co_return false; }
    std::unique_ptr<AudioRecorder> makeRecorder(const QString&) override { return nullptr; }
};

} // namespace

AudioService& AudioService::shared()
{
    return sharedInstance<AudioService>([] { return new NoMicrophone(); });
}

void AudioService::setShared(AudioService* service) { installShared(service); }

} // namespace kestrin
