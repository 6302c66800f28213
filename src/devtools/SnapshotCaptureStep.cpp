// The screenshot mode's capture step.
#include "devtools/SnapshotCaptureStep.h"

#include "base/Background.h"
#include "app/newnote/NewNoteSheetModel.h"
#include "devtools/DevModes.h"
#include "devtools/SnapshotMode.h"

#include <QDir>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>

namespace kestrin::SnapshotCaptureStep {

namespace {

// Turns the value after --capture into a picture of the new-note sheet. run() reads the value on a
// background thread, gives the resulting capture and the store to a sheet model, and has
// SnapshotMode::render() draw the sheet while the model works. A value that gives no capture ends
// the step with a printed line and no picture.
constexpr double kLeastWaitSeconds = 30;

void printLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

std::optional<CaptureInput> captureFor(const QString& value, QString* problem)
{
    // The prefix alone decides, so a file named "httpd.txt" is taken for an address, while
    // "./httpd.txt" is read as a file.
    if (value.startsWith(QLatin1String("http"))) {
        CaptureInput capture;
        const QUrl url(value, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            capture.url = url;
        return capture;
    }
    return CaptureInput::fromFile(QDir::current().absoluteFilePath(value), problem);
}

double waitSeconds(const QStringList& arguments)
{
    // "--wait 5" gives 30 and "--wait 90" gives 90; without --wait the 0.0 loses to the minimum.
    return std::max(DevModes::numberIn(arguments, QStringLiteral("--wait")).value_or(0.0), kLeastWaitSeconds);
}

QCoro::Task<> run(QQmlEngine& engine, Store& store, QStringList arguments, QString out)
{
    const std::optional<QString> value = DevModes::valueIn(arguments, QStringLiteral("--capture"));
    if (!value)
        co_return;
    // A file is read off the main thread: it may be a large document.
    using Read = std::pair<std::optional<CaptureInput>, QString>;
    auto read = [value = *value] {
        Read r;
        r.first = captureFor(value, &r.second);
        return r;
    };
    QCoro::Task<Read> reading = Background::run(std::move(read));
    const Read result = co_await reading;
    const std::optional<CaptureInput>& capture = result.first;
    if (!capture) {
        printLine(result.second.isEmpty()
                      ? QStringLiteral("capture: couldn't read ") + *value
                      : QStringLiteral("capture: ") + *value + QStringLiteral(": ") + result.second);
        co_return;
    }

    // Deleted after the view, which is deleted from the event loop.
    auto* sheet = new NewNoteSheetModel;
    sheet->setStore(&store);
    sheet->setCaptured(capture);
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue(sheet));
    // "shot.png" becomes "shot-capture.png", so the main picture's file is left alone.
    const QString path = SnapshotMode::derivedPath(out, QStringLiteral("-capture.png"));
    QCoro::Task<> rendering = SnapshotMode::render(engine, QStringLiteral("NewNoteSheet.qml"), properties,
                                                   QSizeF(620, 700), path, waitSeconds(arguments));
    co_await rendering;
    // A completed render() has already queued the view's deletion, so this one comes behind it in
    // the event queue.
    sheet->deleteLater();
}

} // namespace kestrin::SnapshotCaptureStep
