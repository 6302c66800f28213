// The theme engine: restore, apply, reset and text settings.
#include "app/theme/ThemeEngine.h"

#include "base/Settings.h"
#include "app/theme/Fonts.h"
#include "app/theme/Theme.h"

#include <QPointer>

#include <algorithm>

namespace kestrin {

ThemeEngine::FontSource ThemeEngine::FontSource::standard()
{
    return FontSource{&Fonts::registerDownloaded, &Fonts::installed,
                      [](QStringList families) { return Fonts::ensure(std::move(families)); }};
}

// Takes the stored look over directly instead of through apply, so a restore emits no signal,
// leaves the version at 0 and starts no download. An id that is unknown or names the system look
// leaves the engine without a preset.
ThemeEngine::ThemeEngine(Settings& settings, FontSource fonts, QObject* parent)
    : QObject(parent), settings_(settings), fonts_(std::move(fonts))
{
    fonts_.registerDownloaded();
    // Restored values are used as stored; only setText clamps.
    if (settings_.contains(QLatin1String(kTextScaleKey)))
        textScale_ = settings_.doubleValue(QLatin1String(kTextScaleKey), textScale_);
    if (settings_.contains(QLatin1String(kVarietyKey)))
        variety_ = settings_.doubleValue(QLatin1String(kVarietyKey), variety_);
    // Written even when nothing was stored, so the Theme functions start from this engine's
    // defaults, 1.1 and 1.0.
    Theme::setTextScale(textScale_);
    Theme::setVariety(variety_);
    const QString id = settings_.stringValue(QLatin1String(kPresetKey));
    if (!id.isEmpty()) {
        const std::optional<Preset> preset = Preset::find(id);
        if (preset && !preset->isSystem) {
            current_ = preset;
            Theme::setCurrent(current_);
        }
    }
}

ThemeEngine& ThemeEngine::shared()
{
    // Held by pointer and not deleted here, so no destructor runs for it during static teardown at
    // exit.
    static ThemeEngine* engine = new ThemeEngine(Settings::shared(), FontSource::standard());
    return *engine;
}

void ThemeEngine::bumpVersion()
{
    ++version_;
    Q_EMIT versionChanged();
}

// Both copies of the preset change before any signal, so a slot reading the engine or Theme sees
// the same look. There is no equality check: picking the same look again still rebuilds the views.
void ThemeEngine::setCurrent(const std::optional<Preset>& preset)
{
    current_ = preset;
    Theme::setCurrent(preset);
    Q_EMIT currentChanged();
    bumpVersion();
}

void ThemeEngine::setNotice(const std::optional<QString>& notice)
{
    if (notice_ == notice)
        return;
    notice_ = notice;
    Q_EMIT noticeChanged();
}

void ThemeEngine::setFontsLoading(bool on)
{
    if (fontsLoading_ == on)
        return;
    fontsLoading_ = on;
    Q_EMIT fontsLoadingChanged();
}

// Emptying the current preset also makes an apply that is still waiting for fonts leave version
// and notice alone when it resumes.
void ThemeEngine::reset(bool save)
{
    setCurrent(std::nullopt);
    setNotice(std::nullopt);
    if (save)
        settings_.remove(QLatin1String(kPresetKey));
}

// A scale of 2.0 becomes 1.7 and one of 0.5 becomes 0.85. Saving writes both values, the one not
// passed included.
void ThemeEngine::setText(std::optional<double> scale, std::optional<double> variety, bool save)
{
    if (scale)
        textScale_ = std::min(1.7, std::max(0.85, *scale));
    if (variety)
        variety_ = std::min(1.5, std::max(0.8, *variety));
    Theme::setTextScale(textScale_);
    Theme::setVariety(variety_);
    if (save) {
        settings_.setDouble(QLatin1String(kTextScaleKey), textScale_);
        settings_.setDouble(QLatin1String(kVarietyKey), variety_);
    }
    Q_EMIT textChanged();
    bumpVersion();
}

// The preset is taken by value so that it lives in the coroutine's frame across the wait.
QCoro::Task<> ThemeEngine::apply(Preset preset, bool save)
{
    setNotice(std::nullopt);
    if (preset.isSystem) {
        reset(save);
        co_return;
    }
    setCurrent(preset);
    if (save)
        settings_.setString(QLatin1String(kPresetKey), preset.id);

    const QStringList families = preset.fontFamilies();
    const QSet<QString> installed = fonts_.installed();
    const bool anyMissing =
        std::any_of(families.cbegin(), families.cend(), [&](const QString& f) { return !installed.contains(f); });
    if (families.isEmpty() || !anyMissing)
        co_return;

    setFontsLoading(true);
    // The engine may be destroyed during the wait, so no member may be touched after it until this
    // pointer is checked.
    QPointer<ThemeEngine> self(this);
    const QStringList failed = co_await fonts_.download(families);
    if (!self)
        co_return;
    setFontsLoading(false);
    // Another look was picked meanwhile: its own apply owns version and notice.
    if (!current_ || current_->id != preset.id)
        co_return;
    // The views were already built once with fallback fonts; this second bump makes them pick up
    // the families that arrived.
    bumpVersion();
    if (failed.isEmpty())
        setNotice(std::nullopt);
    else
        setNotice(QStringLiteral("Couldn't download ") + failed.join(QStringLiteral(", "))
                  + QStringLiteral(". Using the system font for now."));
}

void ThemeEngine::applyPreset(const QString& id, bool save)
{
    if (std::optional<Preset> preset = Preset::find(id))
        apply(*preset, save);
}

} // namespace kestrin
