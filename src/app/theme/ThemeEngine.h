// The user's choice of look: a preset or the system look, a text scale and a
// type variety. Restores the choice at launch, applies changes (downloading a
// preset's missing font families), mirrors every change into the values the
// Theme functions read, and publishes `version` so views rebuild. Main thread.
#pragma once

#include "app/theme/Preset.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrin {

class Settings;

class ThemeEngine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The one theme engine is made by the application.")
    Q_PROPERTY(int version READ version NOTIFY versionChanged)
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(bool fontsLoading READ fontsLoading NOTIFY fontsLoadingChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY textChanged)
    Q_PROPERTY(double variety READ variety NOTIFY textChanged)
    Q_PROPERTY(QVariant notice READ noticeValue NOTIFY noticeChanged)

public:
    // What the engine needs of the downloaded fonts; tests hand in their own.
    struct FontSource {
        std::function<void()> registerDownloaded;
        std::function<QSet<QString>()> installed;
        std::function<QCoro::Task<QStringList>(QStringList)> download;
        static FontSource standard();
    };

    static constexpr const char* kPresetKey = "theme.preset";
    static constexpr const char* kTextScaleKey = "theme.textScale";
    static constexpr const char* kVarietyKey = "theme.variety";

    ThemeEngine(Settings& settings, FontSource fonts, QObject* parent = nullptr);
    // The application's one engine, made on first use over the shared settings.
    static ThemeEngine& shared();

    int version() const { return version_; }
    const std::optional<Preset>& current() const { return current_; }
    QString currentId() const { return current_ ? current_->id : QString(); }
    bool fontsLoading() const { return fontsLoading_; }
    double textScale() const { return textScale_; }
    double variety() const { return variety_; }
    const std::optional<QString>& notice() const { return notice_; }
    // Where the engine gets its fonts; the appearance picker preloads through it.
    const FontSource& fonts() const { return fonts_; }
    QVariant noticeValue() const { return notice_ ? QVariant(*notice_) : QVariant(); }

    // Applies a look; returns once any font download for it has ended.
    QCoro::Task<> apply(Preset preset, bool save);
    void reset(bool save);
    // Clamps and applies the given values; an absent one stays.
    void setText(std::optional<double> scale, std::optional<double> variety, bool save);

    // For views: start an apply by id (unknown ids do nothing).
    Q_INVOKABLE void applyPreset(const QString& id, bool save);

Q_SIGNALS:
    void versionChanged();
    void currentChanged();
    void fontsLoadingChanged();
    void textChanged();
    void noticeChanged();

private:
    void setCurrent(const std::optional<Preset>& preset);
    void setNotice(const std::optional<QString>& notice);
    void setFontsLoading(bool on);
    void bumpVersion();

    Settings& settings_;
    FontSource fonts_;
    int version_ = 0;
    std::optional<Preset> current_;
    bool fontsLoading_ = false;
    double textScale_ = 1.1;
    double variety_ = 1.0;
    std::optional<QString> notice_;
};

} // namespace kestrin
