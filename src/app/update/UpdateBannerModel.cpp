// The update banner's rows.
#include "app/update/UpdateBannerModel.h"

#include <cmath>

namespace kestrin {

// Goes through setUpdater, so the shared updater gets its signals connected the same way as one
// set later.
UpdateBannerModel::UpdateBannerModel(QObject* parent) : QObject(parent) { setUpdater(&Updater::shared()); }

void UpdateBannerModel::setUpdater(Updater* updater)
{
    // The same updater set twice would only rebuild the connections and announce a change that
    // isn't one.
    if (updater == updater_)
        return;
    // The old updater may live on, and its signals would still refresh a banner that no longer
    // reads from it.
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    updater_ = updater;
    if (updater_) {
        // All three signals end in the one changed(), which every property names as its NOTIFY, so
        // the row and its texts are read again together.
        for (auto signal : {&Updater::stateChanged, &Updater::dismissedChanged, &Updater::justUpdatedChanged})
            connections_.append(connect(updater_, signal, this, &UpdateBannerModel::changed));
    }
    Q_EMIT changed();
}

// The first match wins, so the order is the priority: a download or an install hides the "updated"
// row, and an offer put off falls through to it.
QString UpdateBannerModel::row() const
{
    if (!updater_)
        return {};
    const Updater::State s = updater_->state();
    if (s == Updater::State::available && updater_->offer() && !updater_->dismissed())
        return QStringLiteral("offer");
    if (s == Updater::State::downloading)
        return QStringLiteral("progress");
    if (s == Updater::State::installing)
        return QStringLiteral("installing");
    if (s == Updater::State::failed) {
        // Only failures of the install itself; a failed check shows elsewhere.
        // An "Update now" that failed always shows, whatever its words.
        if (updater_->installFailed())
            return QStringLiteral("failure");
        // The search minds letter case. A message with none of these words shows no failure row
        // and falls through to the check for a finished update.
        const QString m = updater_->failureMessage();
        for (const char* word : {"install", "download", "signed", "write"})
            if (m.contains(QLatin1String(word)))
                return QStringLiteral("failure");
    }
    if (updater_->hasJustUpdated())
        return QStringLiteral("updated");
    return {};
}

QString UpdateBannerModel::offerText() const
{
    return updater_ ? QStringLiteral("Version ") + updater_->offeredVersion() + QStringLiteral(" is available.")
                    : QString();
}

QStringList UpdateBannerModel::offerNotes() const { return updater_ ? updater_->offeredNotes() : QStringList(); }

double UpdateBannerModel::fraction() const { return updater_ ? updater_->fraction() : 0.0; }

QString UpdateBannerModel::progressText() const
{
    // Cut off, not rounded: 0.996 shows 99%, so 100% waits until the fraction reaches 1.
    return QStringLiteral("Downloading the update… ") + QString::number(qint64(std::trunc(fraction() * 100)))
           + QLatin1Char('%');
}

QString UpdateBannerModel::failureText() const { return updater_ ? updater_->failureMessage() : QString(); }

QString UpdateBannerModel::wayOutText() const
{
    // An empty text, also what a missing updater gives, needs no advice. The last fragment below
    // lacks its first letter so that it matches with a capital or a small one.
    const QString m = failureText();
    // Messages that name their own way out get no other.
    if (m.isEmpty() || m.contains(QLatin1String("Try again"), Qt::CaseInsensitive)
        || m.contains(QLatin1String("kestrin.app")) || m.contains(QLatin1String("your administrator"))
        || m.contains(QLatin1String("einstall Kestrin")))
        return {};
    return QStringLiteral("Try again later, or download the new version from https://kestrin.app.");
}

QString UpdateBannerModel::updatedText() const
{
    return updater_ ? QStringLiteral("Updated to version ") + updater_->justUpdatedVersion() + QLatin1Char('.')
                    : QString();
}

QString UpdateBannerModel::updatedNotes() const
{
    return updater_ ? updater_->justUpdatedNotes().join(QStringLiteral(" · ")) : QString();
}

void UpdateBannerModel::later()
{
    // The updater keeps the dismissal, and row() reads it back from there.
    if (updater_)
        updater_->setDismissed(true);
}

void UpdateBannerModel::updateNow()
{
    if (updater_)
        updater_->requestInstall();
}

void UpdateBannerModel::dismissFailure()
{
    // The failure goes at once, whether or not the check that follows gets
    // through (a copy that can't update itself makes none).
    if (!updater_)
        return;
    updater_->clearFailure();
    updater_->requestCheck(false);
}

void UpdateBannerModel::acknowledge()
{
    if (updater_)
        updater_->dismissUpdated();
}

} // namespace kestrin
