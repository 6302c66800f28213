// The appearance panel's state and actions: its own text size and variety
// (taken from the theme engine when the panel is made, written back by its
// controls, the slider only when its drag ends), the sample it draws from
// them, the grid of looks with each tile's drawing, and the one-time font
// preload that lets the tiles show their own families. Every change goes to
// the theme engine with saving on; the panel keeps nothing itself. Main thread.
#pragma once

#include "app/theme/ThemeEngine.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace kestrin {

class AppearancePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ThemeEngine* theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY textChanged)
    Q_PROPERTY(double variety READ variety NOTIFY textChanged)
    Q_PROPERTY(QString percent READ percent NOTIFY textChanged)
    Q_PROPERTY(int varietyIndex READ varietyIndex NOTIFY textChanged)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY textChanged)
    Q_PROPERTY(QString nameLine READ nameLine NOTIFY lookChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY lookChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY lookChanged)
    Q_PROPERTY(int tick READ tick NOTIFY lookChanged)
    Q_PROPERTY(QStringList presetIds READ presetIds CONSTANT)
    Q_PROPERTY(QStringList varietyLabels READ varietyLabels CONSTANT)

public:
    static constexpr double kMinSize = 0.85;
    static constexpr double kMaxSize = 1.7;
    static constexpr double kStep = 0.05;

    explicit AppearancePickerModel(QObject* parent = nullptr);

    ThemeEngine* theme() const { return theme_; }
    void setTheme(ThemeEngine* engine);

    double size() const { return size_; }
    // The slider while its thumb moves: the panel only.
    void setSize(double size);
    double variety() const { return variety_; }
    QString percent() const;
    int varietyIndex() const;
    bool resetShown() const;
    QString nameLine() const;
    QString footer() const;
    QString selectedId() const;
    int tick() const;
    QStringList presetIds() const;
    QStringList varietyLabels() const;

    Q_INVOKABLE void smaller();
    Q_INVOKABLE void larger();
    Q_INVOKABLE void sliderReleased();
    Q_INVOKABLE void chooseVariety(int index);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void choose(const QString& presetId);
    // Once per panel: fetch every look's families, then redraw the tiles.
    Q_INVOKABLE void preload();

    // The sample's lines: design step, weight, and whether it is the title.
    Q_INVOKABLE QFont sampleFont(double step, int weight, bool display) const;
    static double samplePoints(double step, double size, double variety, double sizeScale);
    Q_INVOKABLE double sampleRadius() const;

    // Everything a tile draws for look `presetId` (names, colours, fonts, radii).
    Q_INVOKABLE QVariantMap tile(const QString& presetId, int tick) const;

    // The variety step nearest to `variety` (the earlier one on a tie).
    static int nearestVariety(double variety);
    static QString percentText(double size);

Q_SIGNALS:
    void themeChanged();
    void textChanged();
    void lookChanged();

private:
    void send(bool withVariety);

    QPointer<ThemeEngine> theme_;
    double size_ = 1.1;
    double variety_ = 1.0;
    int fontTick_ = 0;
    bool loadedFonts_ = false;
};

} // namespace kestrin
