// The appearance panel's state and actions.
#include "app/theme/AppearancePickerModel.h"

#include "app/theme/Fonts.h"
#include "app/theme/Preset.h"
#include "app/theme/PresetTileLook.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrin {

namespace {

// Backs the appearance panel with its own copy of the text size and variety, so the sample can
// follow a control before the theme engine hears of it. The controls change that copy, emit
// textChanged and hand the values over through send(), while the engine's signals come back as
// lookChanged, which refreshes the name, footer, selection and tick. Applying a look and
// preloading fonts run as coroutines that hold guarded pointers, since the engine or the panel may
// go away meanwhile. Without an engine the getters fall back to the Minimal look and the actions
// write nothing out.
struct VarietyStep {
    const char* label;
    double value;
};
// A step's index here is what varietyIndex() returns, chooseVariety() takes and varietyLabels()
// follows, so reordering the steps changes all three.
constexpr std::array<VarietyStep, 3> kVarietySteps{{{"Flat", 0.85}, {"Balanced", 1.0}, {"Bold", 1.3}}};

// These match the starting values of size_ and variety_ in the class; if they differed, a panel
// without an engine would show its reset button from the start.
constexpr double kDefaultSize = 1.1;
constexpr double kDefaultVariety = 1.0;

// An engine that brings its own list of families takes precedence over the process-wide one, so
// samples and tiles choose their fonts from the same set.
QSet<QString> installedFamilies(const ThemeEngine* engine)
{
    if (engine && engine->fonts().installed)
        return engine->fonts().installed();
    return Fonts::installed();
}

} // namespace

AppearancePickerModel::AppearancePickerModel(QObject* parent) : QObject(parent) {}

void AppearancePickerModel::setTheme(ThemeEngine* engine)
{
    if (engine == theme_)
        return;
    // Without this the previous engine would go on triggering lookChanged here.
    if (theme_)
        disconnect(theme_, nullptr, this, nullptr);
    theme_ = engine;
    if (theme_) {
        // Copied once, when the engine is set; its later signals refresh the look but not these
        // two values.
        size_ = theme_->textScale();
        variety_ = theme_->variety();
        for (auto signal : {&ThemeEngine::currentChanged, &ThemeEngine::fontsLoadingChanged,
                            &ThemeEngine::noticeChanged, &ThemeEngine::versionChanged})
            connect(theme_, signal, this, &AppearancePickerModel::lookChanged);
    }
    Q_EMIT themeChanged();
    Q_EMIT textChanged();
    Q_EMIT lookChanged();
}

void AppearancePickerModel::setSize(double size)
{
    // At the upper limit a step of 0.05 gives 1.75, which is clamped back to 1.7 and then returns
    // below without a signal.
    size = std::clamp(size, kMinSize, kMaxSize);
    if (std::abs(size - size_) < 1e-9)
        return;
    size_ = size;
    Q_EMIT textChanged();
}

QString AppearancePickerModel::percentText(double size)
{
    // Rounds rather than truncates, because 1.15 * 100 comes out just below 115 in floating point.
    return QString::number(std::llround(size * 100)) + QLatin1Char('%');
}

QString AppearancePickerModel::percent() const { return percentText(size_); }

int AppearancePickerModel::nearestVariety(double variety)
{
    int best = 0;
    // For 1.2 the distances are 0.35, 0.2 and 0.1, so Bold is chosen. The strict comparison is
    // what keeps the earlier step on a tie.
    for (int i = 1; i < int(kVarietySteps.size()); ++i)
        if (std::abs(kVarietySteps[i].value - variety) < std::abs(kVarietySteps[best].value - variety))
            best = i;
    return best;
}

int AppearancePickerModel::varietyIndex() const { return nearestVariety(variety_); }

bool AppearancePickerModel::resetShown() const
{
    // The tolerance is far below one size step of 0.05, so rounding left by stepping away and back
    // doesn't show the button, while a single step does.
    return std::abs(size_ - kDefaultSize) > 0.001 || std::abs(variety_ - kDefaultVariety) > 0.001;
}

QString AppearancePickerModel::nameLine() const
{
    QString line = theme_ && theme_->current() ? theme_->current()->name : QStringLiteral("Minimal");
    if (theme_ && theme_->fontsLoading())
        line += QStringLiteral(" · downloading fonts…");
    return line;
}

QString AppearancePickerModel::footer() const
{
    if (theme_ && theme_->notice())
        return *theme_->notice();
    return QStringLiteral("Fonts are Google Fonts, downloaded the first time a look is used.");
}

QString AppearancePickerModel::selectedId() const
{
    return theme_ && theme_->current() ? theme_->current()->id : QStringLiteral("minimal");
}

// Grows with each finished preload and follows the engine's version, so a QML binding that passes
// it to tile() is evaluated again when either changes.
int AppearancePickerModel::tick() const { return fontTick_ + (theme_ ? theme_->version() : 0); }

QStringList AppearancePickerModel::presetIds() const
{
    QStringList ids;
    for (const Preset& p : Preset::all())
        ids.append(p.id);
    return ids;
}

QStringList AppearancePickerModel::varietyLabels() const
{
    QStringList labels;
    for (const VarietyStep& s : kVarietySteps)
        labels.append(QString::fromLatin1(s.label));
    return labels;
}

void AppearancePickerModel::send(bool withVariety)
{
    // With `withVariety` false the engine gets no variety value at all, only the size.
    if (theme_)
        theme_->setText(size_, withVariety ? std::optional<double>(variety_) : std::nullopt, true);
}

void AppearancePickerModel::smaller()
{
    setSize(size_ - kStep);
    send(true);
}

void AppearancePickerModel::larger()
{
    setSize(size_ + kStep);
    send(true);
}

// setSize() has already moved the panel during the drag, so only the final size is left to send.
void AppearancePickerModel::sliderReleased() { send(false); }

void AppearancePickerModel::chooseVariety(int index)
{
    if (index < 0 || index >= int(kVarietySteps.size()))
        return;
    variety_ = kVarietySteps[size_t(index)].value;
    Q_EMIT textChanged();
    send(true);
}

void AppearancePickerModel::reset()
{
    if (theme_)
        theme_->setText(kDefaultSize, kDefaultVariety, true);
    // The fields are set directly, not through setSize(), so that one textChanged covers both.
    size_ = kDefaultSize;
    variety_ = kDefaultVariety;
    Q_EMIT textChanged();
}

void AppearancePickerModel::choose(const QString& presetId)
{
    const std::optional<Preset> preset = Preset::find(presetId);
    if (!theme_ || !preset)
        return;
    // The lambda captures nothing on purpose: it is gone once choose() returns, while its
    // parameters live on in the coroutine's frame. A capture would dangle after the first
    // suspension.
    auto run = [](QPointer<ThemeEngine> engine, Preset look) -> QCoro::Task<> {
        if (engine) {
            QCoro::Task<> applying = engine->apply(look, true);
            co_await applying;
        }
    };
    run(theme_, *preset);
}

void AppearancePickerModel::preload()
{
    if (loadedFonts_ || !theme_ || !theme_->fonts().download)
        return;
    // Set before the download starts, so a second call while it runs does nothing. The early
    // return above leaves it false, so a call made before an engine with a downloader is set
    // doesn't use up the one attempt.
    loadedFonts_ = true;
    QStringList families;
    for (const Preset& p : Preset::all())
        families += p.fontFamilies();
    auto run = [](QPointer<AppearancePickerModel> self, ThemeEngine::FontSource fonts,
                  QStringList all) -> QCoro::Task<> {
        QCoro::Task<QStringList> ensuring = fonts.download(all);
        co_await ensuring;
        // The panel may have closed during the download. The tick rises even if some families
        // failed, as others may have arrived.
        if (self) {
            ++self->fontTick_;
            Q_EMIT self->lookChanged();
        }
    };
    run(QPointer<AppearancePickerModel>(this), theme_->fonts(), families);
}

double AppearancePickerModel::samplePoints(double step, double size, double variety, double sizeScale)
{
    // Variety bends the scale around 13 points, which it leaves unchanged. With size 1.1 and scale
    // 1.0, step 26 gives 28.6 points at variety 1.0, about 35.2 at 1.3 and about 25.8 at 0.85. The
    // floor keeps small steps readable.
    return std::max(Theme::kMinimumPoints, size * 13.0 * std::pow(step / 13.0, variety) * sizeScale);
}

QFont AppearancePickerModel::sampleFont(double step, int weight, bool display) const
{
    const std::optional<Preset>& current = theme_ ? theme_->current() : Theme::current();
    const double points = samplePoints(step, size_, variety_, current ? current->sizeScale : 1.0);
    const QSet<QString> installed = installedFamilies(theme_);
    const QString family = display ? Theme::displayFamily(current, installed) : Theme::bodyFamily(current, installed);
    return Theme::makeFont(family, points, QFont::Weight(weight));
}

double AppearancePickerModel::sampleRadius() const { return Theme::cardRadius(10); }

QVariantMap AppearancePickerModel::tile(const QString& presetId, int) const
{
    QVariantMap out;
    const std::optional<Preset> preset = Preset::find(presetId);
    // An unknown id gives an empty map, so its keys read as undefined in QML.
    if (!preset)
        return out;
    const PresetTileLook look = PresetTileLook::of(*preset, installedFamilies(theme_));
    const Palette& p = preset->palette;
    out.insert(QStringLiteral("id"), preset->id);
    out.insert(QStringLiteral("name"), preset->name);
    out.insert(QStringLiteral("blurb"), preset->blurb);
    out.insert(QStringLiteral("background"), p.background.toColor());
    out.insert(QStringLiteral("surface"), p.surface.toColor());
    out.insert(QStringLiteral("text"), p.text.toColor());
    out.insert(QStringLiteral("textSecondary"), p.textSecondary.toColor());
    out.insert(QStringLiteral("border"), p.border.toColor());
    out.insert(QStringLiteral("accent"), p.accent.toColor());
    out.insert(QStringLiteral("buttonLabel"), look.buttonLabel);
    out.insert(QStringLiteral("titleFont"), look.titleFont());
    out.insert(QStringLiteral("subtitleFont"), look.subtitleFont());
    out.insert(QStringLiteral("buttonFont"), look.buttonFont());
    out.insert(QStringLiteral("cardRadius"), look.cardRadius);
    out.insert(QStringLiteral("buttonRadius"), look.buttonRadius);
    out.insert(QStringLiteral("fieldRadius"), look.fieldRadius);
    return out;
}

} // namespace kestrin
