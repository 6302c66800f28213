// Dictation recording as a module of its own (kestrin-audio.so, beside the
// programs): FFmpeg's libraries bring a hundred more shared libraries (every
// codec they were built with), so the application loads this module when it
// first records rather than at every start.
#pragma once

#include "capture/AudioService.h"

#include <QString>

namespace kestrin {

// The module's entry point: extern "C" kestrin::AudioRecorder* kestrin_audio_recorder(const QString& path),
// a new recorder (a QtAudioRecorder) the caller owns.
inline constexpr char kAudioRecorderEntry[] = "kestrin_audio_recorder";
// The module's file name inside the programs' folder.
inline constexpr char kAudioModule[] = "kestrin-audio.so";

// A smaller module of Qt Multimedia alone, for the permission check at start
// (without FFmpeg): extern "C" bool kestrin_audio_inputs(), whether the sound
// server offers an input to record from.
inline constexpr char kAudioInputsEntry[] = "kestrin_audio_inputs";
inline constexpr char kAudioInputsModule[] = "kestrin-audio-inputs.so";

} // namespace kestrin
