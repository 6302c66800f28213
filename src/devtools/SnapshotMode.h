// The screenshot mode (--snapshot OUT): puts the application into a chosen
// look, writes the main window to OUT as a PNG drawn off screen, prints one
// report line and ends the process with status 0. Also the renderer that
// draws any view of the application to a PNG of a fixed size.
#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace kestrin {

class KestrinApp;
struct Preset;

namespace SnapshotMode {

// The whole run; ends the process.
QCoro::Task<> run(KestrinApp& app, std::optional<QString> presetId, QString out);

// Draws the view `file` of the QML module, made with `properties`, in an
// off-screen window of `size` dressed in the current look, lets it settle for
// the wait (`wait`, else --wait, else 3 s; at least 4 polls of 0.25 s), and
// writes it to `path` as PNG. Prints "no bitmap rep: <path>" when nothing
// could be drawn; write failures are silent.
QCoro::Task<> render(QQmlEngine& engine, QString file, QVariantMap properties, QSizeF size, QString path,
                     std::optional<double> wait = std::nullopt);

// Writes a PNG of `window` as it is on display now, after 10 polls of
// 0.25 s (whatever --wait says), and leaves the window as it was. Encoding and
// writing run off the main thread; every failure is silent.
QCoro::Task<> renderLive(QString path, QQuickWindow* window);
inline constexpr int kLivePolls = 10;

// The number of 0.25 s polls for a wait (given, or from the arguments).
int pollCount(std::optional<double> wait, const QStringList& arguments);
// OUT with every ".png" replaced by `suffix`.
QString derivedPath(const QString& out, const QString& suffix);
// Whether the picture is drawn dark: the preset's palette, else --dark.
bool darkScheme(const std::optional<Preset>& preset, const QStringList& arguments);
// "snapshot: preset=P fonts: display=D body=B loaded=L notice=N".
QString reportLine(const std::optional<Preset>& current, const QSet<QString>& installed,
                   const std::optional<QString>& notice);

} // namespace SnapshotMode
} // namespace kestrin
