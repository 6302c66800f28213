// The QML face of the theme functions.
#include "app/theme/QmlTheme.h"

#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace kestrin {

// Offers the Theme functions to QML as properties that share one change signal. The getters store
// nothing: they ask Theme again on each read, many of them passing dark(), so a binding is up to
// date once `changed` has made it read again. The constructor ties that signal to the engine's
// versionChanged and installs an event filter on the application object to catch palette changes.
// The application object must therefore exist before this one for the filter to be installed, and
// the engine, held by reference, must outlive it.
QmlTheme::QmlTheme(ThemeEngine& engine, QObject* parent) : QObject(parent), engine_(engine)
{
    connect(&engine_, &ThemeEngine::versionChanged, this, &QmlTheme::changed);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool QmlTheme::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of its other objects too, so both the
    // receiver and the type are tested; otherwise `changed` would fire for unrelated events.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        Q_EMIT changed();
    // The event is passed on, not consumed, so the application still handles its own palette
    // change.
    return QObject::eventFilter(watched, event);
}

QmlTheme& QmlTheme::shared()
{
    // The static is a pointer, so no destructor runs for the object at program exit.
    static QmlTheme* theme = new QmlTheme(ThemeEngine::shared());
    return *theme;
}

QmlTheme* QmlTheme::create(QQmlEngine*, QJSEngine*)
{
    QmlTheme* theme = &shared();
    // Without this the QML engine would count the singleton as its own and delete it, while
    // shared() went on handing out the same pointer.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

int QmlTheme::version() const { return engine_.version(); }
bool QmlTheme::dark() const { return Theme::isDark(); }
bool QmlTheme::systemLook() const { return Theme::isSystemLook(); }
// With no current preset the id of the system look is reported, so this text has to match the
// first row of the preset table.
QString QmlTheme::presetId() const { return Theme::current() ? Theme::current()->id : QStringLiteral("minimal"); }
QColor QmlTheme::background() const { return Theme::background(dark()); }
QColor QmlTheme::paneBackground() const { return Theme::paneBackground(dark()); }
QColor QmlTheme::surface() const { return Theme::surface(dark()); }
QColor QmlTheme::cardFill() const { return Theme::cardFill(dark()); }
QColor QmlTheme::hoverFill() const { return Theme::hoverFill(dark()); }
QColor QmlTheme::tertiaryText() const { return Theme::tertiaryText(dark()); }
QColor QmlTheme::accent() const { return Theme::accent(dark()); }
QColor QmlTheme::text() const { return Theme::text(dark()); }
QColor QmlTheme::link() const { return Theme::link(dark()); }
QColor QmlTheme::accentText() const { return Theme::accentText(dark()); }
QColor QmlTheme::alertText() const { return Theme::alertText(dark()); }
QColor QmlTheme::warningText() const { return Theme::warningText(dark()); }
QColor QmlTheme::successText() const { return Theme::successText(dark()); }
QColor QmlTheme::textSecondary() const { return Theme::textSecondary(dark()); }
QColor QmlTheme::separator() const { return Theme::separator(dark()); }
QColor QmlTheme::primaryFill() const { return Theme::primaryFill(dark()); }
QColor QmlTheme::primaryLabel() const { return Theme::primaryLabel(); }
QColor QmlTheme::selectionFill() const
{
    // The palette's accent as it is, without the fallback for weak accents;
    // in the system look the primary fill, on which the white label reads.
    const auto& p = Theme::current();
    return p ? p->palette.accent.toColor() : Theme::primaryFill(dark());
}

QColor QmlTheme::rowHoverFill() const
{
    const auto& p = Theme::current();
    // withAlpha multiplies, so in the system look the label's own 0.85 counts as well: 0.85 × 0.05
    // gives about 0.04.
    return p ? p->palette.text.toColor(0.06) : withAlpha(Theme::labelColor(dark()), 0.05);
}

double QmlTheme::rowRadius() const
{
    const auto& p = Theme::current();
    // A radius scale of 2.0 gives 16 and 0 gives square rows; the cap of 20 is reached from 2.5.
    return p ? std::min(20.0, 8.0 * p->radiusScale) : 8.0;
}

double QmlTheme::capsuleRadius() const { return Theme::capsuleRadius(); }
double QmlTheme::iconButtonRadius() const { return Theme::iconButtonRadius(); }
double QmlTheme::primaryButtonRadius() const { return Theme::primaryButtonRadius(); }
QFont QmlTheme::bodyFont() const { return Theme::font(13); }
double QmlTheme::spaceXXS() const { return Theme::spacePixels(Theme::kSpaceRamp[0]); }
double QmlTheme::spaceXS() const { return Theme::spacePixels(Theme::kSpaceRamp[1]); }
double QmlTheme::spaceS() const { return Theme::spacePixels(Theme::kSpaceRamp[2]); }
double QmlTheme::spaceM() const { return Theme::spacePixels(Theme::kSpaceRamp[3]); }
double QmlTheme::spaceL() const { return Theme::spacePixels(Theme::kSpaceRamp[4]); }
double QmlTheme::spaceXL() const { return Theme::spacePixels(Theme::kSpaceRamp[5]); }
double QmlTheme::smallIconSize() const { return Theme::spacePixels(Theme::Size::kSmallIcon); }
double QmlTheme::iconSize() const { return Theme::spacePixels(Theme::Size::kIcon); }
double QmlTheme::largeIconSize() const { return Theme::spacePixels(Theme::Size::kLargeIcon); }
double QmlTheme::controlHeight() const { return Theme::spacePixels(Theme::Size::kControlHeight); }
double QmlTheme::iconButtonWidth() const { return Theme::spacePixels(Theme::Size::kIconButtonWidth); }
double QmlTheme::labelWidth() const { return Theme::spacePixels(Theme::Size::kLabelWidth); }
double QmlTheme::cardWidth() const { return Theme::spacePixels(Theme::Size::kCardWidth); }
double QmlTheme::menuWidth() const { return Theme::spacePixels(Theme::Size::kMenuWidth); }
double QmlTheme::popoverWidth() const { return Theme::spacePixels(Theme::Size::kPopoverWidth); }
double QmlTheme::panelWidth() const { return Theme::spacePixels(Theme::Size::kPanelWidth); }
double QmlTheme::dialogWidth() const { return Theme::spacePixels(Theme::Size::kDialogWidth); }
double QmlTheme::paneWidth() const { return Theme::spacePixels(Theme::Size::kPaneWidth); }
double QmlTheme::sheetWidth() const { return Theme::spacePixels(Theme::Size::kSheetWidth); }
double QmlTheme::readingWidth() const { return Theme::spacePixels(Theme::Size::kReadingWidth); }

QFont QmlTheme::font(double size, int weight) const { return Theme::font(size, QFont::Weight(weight)); }
QFont QmlTheme::displayFont(double size, int weight) const { return Theme::displayFont(size, QFont::Weight(weight)); }
double QmlTheme::cardRadius(double radius) const { return Theme::cardRadius(radius); }
double QmlTheme::points(double size) const { return Theme::fontPoints(size); }

QColor QmlTheme::readableOn(const QColor& colour, const QColor& fill, const QColor& under) const
{
    // Draws `top` over `below` and returns an opaque colour. The alpha of `below` is ignored, so
    // the lowest layer has to be opaque already: half-transparent white over black gives mid grey.
    auto over = [](const QColor& top, const QColor& below) {
        const float a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                                top.blueF() * a + below.blueF() * (1 - a));
    };
    QColor window = Theme::background(dark());
    window.setAlphaF(1);
    // Layers are flattened from the bottom up: window, then `under`, then `fill`. Contrast can
    // then be measured against the one colour that is really seen behind the text.
    const QColor ground = over(fill, over(under, window));
    const QColor towards = dark() ? QColor(Qt::white) : QColor(Qt::black);
    // Works in two stages: the look's text colour is first pushed towards white or black until it
    // reads on this ground, and the result is the end point `colour` moves to. A pale text colour
    // alone might fall short as a target.
    return Theme::readableOn(colour, Theme::readableOn(Theme::text(dark()), towards, ground, Theme::kTextContrast),
                             ground, Theme::kTextContrast);
}

QColor QmlTheme::withAlpha(const QColor& c, double alpha) const
{
    QColor out = c;
    // Scales the existing opacity instead of replacing it: a colour at 0.5 asked for 0.5 comes out
    // at 0.25.
    out.setAlphaF(float(c.alphaF() * alpha));
    return out;
}

} // namespace kestrin
