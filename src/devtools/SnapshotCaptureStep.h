// The screenshot mode's capture step (--capture U): the new-note sheet as it
// looks when opened with a capture of a web page (U begins with "http") or of
// a file, written to OUT with "-capture.png" after the sheet has had at least
// 30 s to have the model write the note.
#pragma once

#include "capture/CaptureInput.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QQmlEngine;

namespace kestrin {

class Store;

namespace SnapshotCaptureStep {

// The capture U names: an address capture when U begins with "http" (its
// address absent when U doesn't parse as one), else the capture of the file
// at U (relative to the current folder); none when the file gives none, and
// `problem` says why when its text couldn't be read.
std::optional<CaptureInput> captureFor(const QString& value, QString* problem = nullptr);
// The larger of --wait and 30 seconds.
double waitSeconds(const QStringList& arguments);

// The whole step; does nothing when no value follows --capture. Prints
// "capture: couldn't read U" when the file gives no capture.
QCoro::Task<> run(QQmlEngine& engine, Store& store, QStringList arguments, QString out);

} // namespace SnapshotCaptureStep
} // namespace kestrin
