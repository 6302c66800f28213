// Drops and pastes as captures, pictures included: what the core's readers
// (providersFrom, CaptureInput::fromPasteboard) can't see because it needs the
// GUI side, a picture held only as an image object (a copy or drag from inside
// this program, application/x-qt-image), is encoded to PNG and offered as the
// item's picture, last, as a drop or paste lists it.
//
//   // QML: let formats = {}; for (const f of drop.formats) formats[f] = drop.getDataAsArrayBuffer(f)
//   std::unique_ptr<QMimeData> data = DroppedItems::mimeData(formats);   // in the model's invokable
//   QList<CaptureProvider> items = DroppedItems::providers(*data);   // for CaptureInput::fromProviders
//   std::optional<CaptureInput> pasted = DroppedItems::pasted(*clipboard->mimeData());
#pragma once

#include "capture/CaptureInput.h"

#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMimeData;

namespace kestrin::DroppedItems {

// The items of a drop in the order CaptureInput::fromProviders tries them.
QList<CaptureProvider> providers(const QMimeData& data);
// A paste: CaptureInput::fromPasteboard, then a picture held as an image
// object; `problem` as fromPasteboard sets it.
std::optional<CaptureInput> pasted(const QMimeData& data, QString* problem = nullptr);
// A drop's content given as format -> bytes (a QML DragEvent's formats, each
// read with getDataAsArrayBuffer) as mime data; values that are not bytes or
// text are left out.
std::unique_ptr<QMimeData> mimeData(const QVariantMap& formats);

} // namespace kestrin::DroppedItems
