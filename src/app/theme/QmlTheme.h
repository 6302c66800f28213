// The Theme functions as seen from QML: the singleton `Theme`. Views take every
// font and colour from here. The properties change together (signal
// `changed`) when the theme engine's version or the system appearance changes;
// the main window also rebuilds its content on every version.
#pragma once

#include "app/theme/ThemeEngine.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QQmlEngine>

namespace kestrin {

class QmlTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(int version READ version NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool systemLook READ systemLook NOTIFY changed)
    Q_PROPERTY(QString presetId READ presetId NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor paneBackground READ paneBackground NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor cardFill READ cardFill NOTIFY changed)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor link READ link NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor alertText READ alertText NOTIFY changed)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QColor successText READ successText NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor primaryFill READ primaryFill NOTIFY changed)
    Q_PROPERTY(QColor primaryLabel READ primaryLabel NOTIFY changed)
    // Result rows: the selected row's fill, the row under the pointer, corners.
    Q_PROPERTY(QColor selectionFill READ selectionFill NOTIFY changed)
    Q_PROPERTY(QColor rowHoverFill READ rowHoverFill NOTIFY changed)
    Q_PROPERTY(double rowRadius READ rowRadius NOTIFY changed)
    Q_PROPERTY(double capsuleRadius READ capsuleRadius NOTIFY changed)
    Q_PROPERTY(double iconButtonRadius READ iconButtonRadius NOTIFY changed)
    Q_PROPERTY(double primaryButtonRadius READ primaryButtonRadius NOTIFY changed)
    Q_PROPERTY(QFont bodyFont READ bodyFont NOTIFY changed)
    // The spacing scale (2, 4, 8, 12, 16, 24 at the default text scale),
    // growing with the type: every gap, margin and padding takes one of these.
    Q_PROPERTY(double spaceXXS READ spaceXXS NOTIFY changed)
    Q_PROPERTY(double spaceXS READ spaceXS NOTIFY changed)
    Q_PROPERTY(double spaceS READ spaceS NOTIFY changed)
    Q_PROPERTY(double spaceM READ spaceM NOTIFY changed)
    Q_PROPERTY(double spaceL READ spaceL NOTIFY changed)
    Q_PROPERTY(double spaceXL READ spaceXL NOTIFY changed)
    // Named sizes (symbols, controls, columns) that grow with the type as the
    // spaces do; the default look keeps their design sizes.
    Q_PROPERTY(double smallIconSize READ smallIconSize NOTIFY changed)
    Q_PROPERTY(double iconSize READ iconSize NOTIFY changed)
    Q_PROPERTY(double largeIconSize READ largeIconSize NOTIFY changed)
    Q_PROPERTY(double controlHeight READ controlHeight NOTIFY changed)
    Q_PROPERTY(double iconButtonWidth READ iconButtonWidth NOTIFY changed)
    Q_PROPERTY(double labelWidth READ labelWidth NOTIFY changed)
    Q_PROPERTY(double cardWidth READ cardWidth NOTIFY changed)
    Q_PROPERTY(double menuWidth READ menuWidth NOTIFY changed)
    Q_PROPERTY(double popoverWidth READ popoverWidth NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth NOTIFY changed)
    Q_PROPERTY(double dialogWidth READ dialogWidth NOTIFY changed)
    Q_PROPERTY(double paneWidth READ paneWidth NOTIFY changed)
    Q_PROPERTY(double sheetWidth READ sheetWidth NOTIFY changed)
    Q_PROPERTY(double readingWidth READ readingWidth NOTIFY changed)
    // The engine itself, for the views that change the look (the appearance panel).
    Q_PROPERTY(kestrin::ThemeEngine* engine READ engine CONSTANT)

public:
    explicit QmlTheme(ThemeEngine& engine, QObject* parent = nullptr);
    static QmlTheme* create(QQmlEngine*, QJSEngine*);
    static QmlTheme& shared();

    int version() const;
    bool dark() const;
    bool systemLook() const;
    QString presetId() const;
    QColor background() const;
    QColor paneBackground() const;
    QColor surface() const;
    QColor cardFill() const;
    QColor hoverFill() const;
    QColor tertiaryText() const;
    QColor accent() const;
    QColor text() const;
    QColor accentText() const;
    QColor alertText() const;
    QColor warningText() const;
    QColor successText() const;
    QColor link() const;
    QColor textSecondary() const;
    QColor separator() const;
    QColor primaryFill() const;
    QColor primaryLabel() const;
    QColor selectionFill() const;
    QColor rowHoverFill() const;
    double rowRadius() const;
    double capsuleRadius() const;
    double iconButtonRadius() const;
    double primaryButtonRadius() const;
    QFont bodyFont() const; // the default font: 13, regular
    double spaceXXS() const;
    double spaceXS() const;
    double spaceS() const;
    double spaceM() const;
    double spaceL() const;
    double spaceXL() const;
    double smallIconSize() const;
    double iconSize() const;
    double largeIconSize() const;
    double controlHeight() const;
    double iconButtonWidth() const;
    double labelWidth() const;
    double cardWidth() const;
    double menuWidth() const;
    double popoverWidth() const;
    double panelWidth() const;
    double dialogWidth() const;
    double paneWidth() const;
    double sheetWidth() const;
    double readingWidth() const;
    ThemeEngine* engine() const { return &engine_; }

    // Weights are QML's Font.Normal, Font.Medium, Font.DemiBold, Font.Bold.
    Q_INVOKABLE QFont font(double size, int weight = QFont::Normal) const;
    Q_INVOKABLE QFont displayFont(double size, int weight = QFont::Normal) const;
    Q_INVOKABLE double cardRadius(double radius) const;
    // The size in logical pixels a design size is drawn at (for symbols beside text).
    Q_INVOKABLE double points(double size) const;
    Q_INVOKABLE QColor withAlpha(const QColor& c, double alpha) const;
    // `colour` moved towards the text colour until it reads at 4.6:1 on
    // `fill` drawn over `under` (both may be translucent, over the window).
    Q_INVOKABLE QColor readableOn(const QColor& colour, const QColor& fill, const QColor& under) const;

    // Call when the platform's appearance may have changed.
    void appearanceChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

protected:
    // The platform's palette changes with its light or dark appearance.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeEngine& engine_;
};

} // namespace kestrin
