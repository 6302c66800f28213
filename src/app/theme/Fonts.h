// The Google Fonts families the looks name, kept on this machine: the folder of
// downloaded font files (in the application folder, whatever the data folder),
// their registration for this process at launch, the download of a missing
// family, and the process-wide set of family names the font database offers.
// Failures are never reported as errors: callers learn only which families are
// still missing and fall back to the system font.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin::Fonts {

// Where the CSS is asked for and where its font files may come from.
struct Service {
    QString cssBase;    // the endpoint that takes "/css2?family=..."
    QString fileOrigin; // scheme and host every font address must start with
};

// The service in use: Google Fonts, or KESTRIN_FONTS_URL (https, or http on a
// loopback address, for tests and offline runs; it then serves the files too).
Service service();
void setService(const Service& s);
// Reads an override address; none when it is not https or loopback http.
std::optional<Service> serviceFromOverride(const QString& address);

// The fonts folder: <application folder>/fonts. Tests may point it elsewhere.
QString folder();
void setFolder(const QString& path);

// The family names available to this process. Replaced as a whole; a reader
// sees the old set or the new one, never a mix.
QSet<QString> installed();
// Reads the font database's families into installed().
void refreshInstalled();

// Registers every .ttf and .otf file of the folder (exact lower-case
// extensions) for this process, then refreshes installed(). Main thread.
void registerDownloaded();

// For each distinct family (sorted), downloads it unless installed and waits
// briefly for the font database to list it. Returns the families still missing.
QCoro::Task<QStringList> ensure(QStringList families);

// Fetches a family's CSS (weights 400-700 first, then the bare family), saves
// each distinct font file and registers it. True when one registration worked.
QCoro::Task<bool> download(QString family);

// The parts of a download, exposed for tests.
QStringList requestVariants(const QString& family);
QStringList fontAddresses(const QString& css, const QString& fileOrigin);
QString fileName(const QString& family, int position);

} // namespace kestrin::Fonts
