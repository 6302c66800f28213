// The recording module's entry (see AudioModule.h).
#include "platform/audio/AudioModule.h"

#include "platform/audio/QtAudioRecorder.h"

extern "C" Q_DECL_EXPORT kestrin::AudioRecorder* kestrin_audio_recorder(const QString& path)
{
    return new kestrin::QtAudioRecorder(path);
}
