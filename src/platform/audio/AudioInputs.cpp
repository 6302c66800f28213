// The sound-server inputs module's entry (see AudioModule.h).
#include "platform/audio/AudioModule.h"

#include <QAudioDevice>
#include <QMediaDevices>

extern "C" Q_DECL_EXPORT bool kestrin_audio_inputs() { return !QMediaDevices::audioInputs().isEmpty(); }
