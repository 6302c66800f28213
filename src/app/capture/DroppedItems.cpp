// Drops and pastes with the pictures only the GUI side can read.
#include "app/capture/DroppedItems.h"

#include "platform/imaging/QtImageCodec.h"

#include <QImage>
#include <QMimeData>

#include <algorithm>

namespace kestrin::DroppedItems {

namespace {

// The picture of an image object, when the data has no encoded picture of its own.
std::optional<CapturedImage> heldPicture(const QMimeData& data)
{
    const QStringList formats = data.formats();
    const bool encoded = std::any_of(formats.begin(), formats.end(), [&data](const QString& format) {
        return format.startsWith(QLatin1String("image/")) && !data.data(format).isEmpty();
    });
    if (encoded || !data.hasImage())
        return std::nullopt;
    return QtImageCodec::captured(qvariant_cast<QImage>(data.imageData()));
}

} // namespace

QList<CaptureProvider> providers(const QMimeData& data)
{
    QList<CaptureProvider> items = providersFrom(data);
    if (std::optional<CapturedImage> picture = heldPicture(data)) {
        CaptureProvider p;
        p.image = std::move(picture->data);
        items.append(std::move(p));
    }
    return items;
}

std::optional<CaptureInput> pasted(const QMimeData& data, QString* problem)
{
    std::optional<CaptureInput> captured = CaptureInput::fromPasteboard(data, problem);
    if (captured)
        return captured;
    // A copied file that can't be read stays none, whatever else is there.
    const QList<QUrl> urls = data.hasUrls() ? data.urls() : QList<QUrl>();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        return std::nullopt;
    if (std::optional<CapturedImage> picture = heldPicture(data)) {
        CaptureInput c;
        c.image = std::move(picture);
        if (problem)
            problem->clear();
        return c;
    }
    return std::nullopt;
}

std::unique_ptr<QMimeData> mimeData(const QVariantMap& formats)
{
    auto data = std::make_unique<QMimeData>();
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QByteArray)
            data->setData(it.key(), value.toByteArray());
        else if (value.typeId() == QMetaType::QString)
            data->setData(it.key(), value.toString().toUtf8());
    }
    return data;
}

} // namespace kestrin::DroppedItems
