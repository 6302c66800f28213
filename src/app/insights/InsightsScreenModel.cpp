// The Insights screen's model.
#include "app/insights/InsightsScreenModel.h"

#include "text/Dates.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "app/controls/RowList.h"
#include "app/insights/InsightsCharts.h"
#include "app/shell/AppNotifications.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace kestrin {

namespace {

// Presents the shared insights model and one Store to the Insights screen as lists, texts and
// layout numbers. shown() starts a load under a new ticket, hidden() cancels that ticket, and the
// model's signals are passed on so that the views read the getters again. The chart getters
// compute from the current statistics on each call and return empty or neutral values while there
// are none. The folder rows are instead held in a RowList that is refilled when the statistics
// change. The note count of the last load decides whether a change in the store starts another.
constexpr double margins = 48;
constexpr double widest = 1200;
constexpr double insightWidth = 280;
constexpr double insightSpacing = 14;
constexpr std::int64_t wordsPerPage = 250;

QVariantList valuesOf(const QList<double>& values)
{
    QVariantList out;
    for (const double v : values)
        out.append(v);
    return out;
}

// An empty list gives 0, for which axisValues() returns the single mark 0.
template <class Row> double largest(const QList<Row>& rows)
{
    std::int64_t most = 0;
    for (const Row& r : rows)
        most = std::max(most, r.count);
    return double(most);
}

} // namespace

InsightsScreenModel::InsightsScreenModel(QObject* parent) : InsightsScreenModel(InsightsModel::shared(), parent) {}

InsightsScreenModel::InsightsScreenModel(InsightsModel& model, QObject* parent)
    : QObject(parent), model_(model), folders_(new RowList({"name", "count", "countText"}, this))
{
    // The model is shared and may already hold statistics, for which no signal would come, so the
    // rows are filled once here.
    refreshFolders();
    connect(&model_, &InsightsModel::statsChanged, this, [this] {
        // The rows are refilled before the signal goes out, so whoever handles statsChanged finds
        // them up to date.
        refreshFolders();
        Q_EMIT statsChanged();
    });
    connect(&model_, &InsightsModel::thinkingChanged, this, [this] {
        Q_EMIT thinkingChanged();
        Q_EMIT messageChanged();
    });
    connect(&model_, &InsightsModel::errorChanged, this, &InsightsScreenModel::messageChanged);
    // Both the headline and the insight cards are read from the model, so one change renews the
    // message and the list.
    connect(&model_, &InsightsModel::readingChanged, this, [this] {
        Q_EMIT messageChanged();
        Q_EMIT insightsChanged();
    });
    connect(&AppNotifications::shared(), &AppNotifications::demoReel, this, [this](const QVariantMap& info) {
        const QVariant action = info.value(QStringLiteral("do"));
        // The type is tested first because toString() would convert other types too; anything but
        // a real string is ignored.
        if (action.typeId() == QMetaType::QString && action.toString() == QLatin1String("insightsScroll"))
            Q_EMIT scrollToChartsRequested();
    });
}

// Cancels the ticket of a load still running, in case the screen is destroyed without being hidden
// first.
InsightsScreenModel::~InsightsScreenModel() { hidden(); }

Store* InsightsScreenModel::store() const { return store_; }

void InsightsScreenModel::setStore(Store* store)
{
    if (store_ == store)
        return;
    // Without this the former store's changes would go on reaching this model after the switch.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_) {
        connect(store_, &Store::notesChanged, this, &InsightsScreenModel::notesChanged);
        connect(store_, &Store::hasKeyChanged, this, &InsightsScreenModel::messageChanged);
    }
    Q_EMIT storeChanged();
    Q_EMIT noteCountChanged();
    // A screen already showing loads from the new store at once; otherwise the load waits for
    // shown().
    if (onScreen_)
        startLoad();
}

int InsightsScreenModel::noteCount() const { return store_ ? store_->noteCount() : 0; }

void InsightsScreenModel::shown()
{
    onScreen_ = true;
    startLoad();
}

// Clears the flag as well, so that later store changes signal a new count but start no load until
// shown() runs again. A second call is possible, from the destructor for one, and then passes an
// empty ticket.
void InsightsScreenModel::hidden()
{
    onScreen_ = false;
    model_.cancel(ticket_);
    ticket_.reset();
}

void InsightsScreenModel::notesChanged()
{
    // Only the number of notes is compared: an edit that leaves it the same starts no load here.
    if (noteCount() == loadedCount_)
        return;
    Q_EMIT noteCountChanged();
    if (onScreen_)
        startLoad();
}

void InsightsScreenModel::startLoad()
{
    if (!store_)
        return;
    // The earlier load is cancelled before its ticket is replaced, since ticket_ is the only hold
    // this class keeps on it. The count is stored before load() so that notesChanged() compares
    // with the number this load began from.
    model_.cancel(ticket_);
    ticket_ = std::make_shared<InsightsModel::Ticket>();
    loadedCount_ = noteCount();
    model_.load(*store_, false, ticket_);
}

void InsightsScreenModel::refresh()
{
    // Hands over no ticket of this screen, so hidden() and startLoad() do not cancel this load
    // through ticket_.
    if (store_)
        model_.load(*store_, true);
}

QString InsightsScreenModel::dateLine() const
{
    return text::formatSkeleton(QDateTime::currentDateTime(), QStringLiteral("EEEEMMMMd"));
}

// The order of the tests is the order of importance: a headline stays up while a new one is being
// thought about or after an error. The key is looked up last, only when there is nothing else to
// say. An empty result means no message.
QString InsightsScreenModel::messageKind() const
{
    if (!model_.headline().isEmpty())
        return QStringLiteral("headline");
    if (model_.thinking())
        return QStringLiteral("thinking");
    if (model_.error())
        return QStringLiteral("error");
    if (KeyStore::load().isEmpty())
        return QStringLiteral("missingKey");
    return {};
}

QString InsightsScreenModel::message() const
{
    const QString kind = messageKind();
    if (kind == QLatin1String("headline"))
        return model_.headline();
    if (kind == QLatin1String("thinking"))
        return QStringLiteral("Looking at your notes and reminders…");
    // Dereferencing is valid here because messageKind() returns "error" only when the model has
    // one.
    if (kind == QLatin1String("error"))
        return *model_.error();
    if (kind == QLatin1String("missingKey"))
        return QStringLiteral(
            "Add your OpenRouter key in Settings to get written insights. The charts work without it.");
    return {};
}

QVariantList InsightsScreenModel::insights() const
{
    QVariantList out;
    for (const AIInsight& i : model_.insights())
        out.append(QVariantMap{
            {QStringLiteral("title"), i.title}, {QStringLiteral("body"), i.body}, {QStringLiteral("icon"), i.icon}});
    return out;
}

// The cast drops the fraction and does not round: 2999.9 becomes 2,999 in an English locale.
QString InsightsScreenModel::formatNumber(double value) { return QLocale(text::localeName()).toString(qint64(value)); }

QVariantList InsightsScreenModel::tiles() const { return model_.stats() ? tilesFor(*model_.stats()) : QVariantList(); }

QVariantList InsightsScreenModel::tilesFor(const InsightStats& s)
{
    const auto tile = [](const QString& title, std::int64_t value, const QString& symbol, const QString& subtitle,
                         bool alert) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("value"), double(value)},
                           {QStringLiteral("symbol"), symbol},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("alert"), alert}};
    };
    // The pages come from a whole-number division, so 620 words are "about 2 pages" and fewer than
    // 250 are 0. A streak of 0 reads "days in a row", as only 1 takes the singular. The reminders
    // tile is the one that can alert, when something is overdue.
    return {
        tile(QStringLiteral("Notes"), s.notes, QStringLiteral("note.text"),
             formatNumber(double(s.thisYear)) + QStringLiteral(" written this year"), false),
        tile(QStringLiteral("Words"), s.words, QStringLiteral("text.alignleft"),
             QStringLiteral("about ") + formatNumber(double(s.words / wordsPerPage)) + QStringLiteral(" pages"), false),
        tile(QStringLiteral("Writing streak"), s.streak, QStringLiteral("flame"),
             s.streak == 1 ? QStringLiteral("day") : QStringLiteral("days in a row"), false),
        tile(QStringLiteral("Open reminders"), s.openReminders, QStringLiteral("checklist"),
             s.overdue > 0 ? QString::number(s.overdue) + QStringLiteral(" overdue") : QStringLiteral("none overdue"),
             s.overdue > 0),
    };
}

QString InsightsScreenModel::skeletonText() const { return skeletonTextFor(noteCount()); }

QString InsightsScreenModel::skeletonTextFor(int n)
{
    // Covers the time before a store is set as well, when noteCount() is 0.
    if (n <= 0)
        return QStringLiteral("Looking through your notes and reminders…");
    return QStringLiteral("Looking through your ") + formatNumber(n) + QStringLiteral(" notes and reminders…");
}

QVariantList InsightsScreenModel::months() const
{
    QVariantList out;
    if (!model_.stats())
        return out;
    const QList<InsightStats::Month>& rows = model_.stats()->months;
    // Only months at even positions get a label, which leaves room between them. The others keep
    // an empty one, so each entry still carries its own count.
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("label"),
                                i % 2 == 0 ? text::formatSkeleton(rows[i].start, QStringLiteral("MMM")) : QString()},
                               {QStringLiteral("count"), double(rows[i].count)}});
    return out;
}

double InsightsScreenModel::monthlyAverage() const
{
    return model_.stats() ? InsightsCharts::monthlyAverage(*model_.stats()) : 0;
}

QVariantList InsightsScreenModel::monthAxis() const
{
    if (!model_.stats())
        return {};
    return valuesOf(InsightsCharts::axisValues(std::max(largest(model_.stats()->months), monthlyAverage())));
}

QString InsightsScreenModel::notesWrittenSubtitle() const
{
    return model_.stats() ? InsightsCharts::notesWrittenSubtitle(*model_.stats()) : QString();
}

// Without statistics the list is set to no rows, so old folders do not stay on show.
void InsightsScreenModel::refreshFolders()
{
    QVariantList out;
    if (model_.stats())
        for (const InsightStats::Slice& f : model_.stats()->topFolders)
            out.append(QVariantMap{{QStringLiteral("name"), f.name},
                                   {QStringLiteral("count"), double(f.count)},
                                   {QStringLiteral("countText"), formatNumber(double(f.count))}});
    folders_->setRows(std::move(out));
}

QString InsightsScreenModel::foldersSubtitle() const
{
    return model_.stats() ? InsightsCharts::foldersSubtitle(*model_.stats()) : QString();
}

QVariantList InsightsScreenModel::heat() const
{
    QVariantList out;
    if (!model_.stats())
        return out;
    for (const InsightStats::Cell& c : model_.stats()->heat)
        out.append(QVariantMap{{QStringLiteral("weekday"), c.weekday},
                               {QStringLiteral("hour"), c.hour},
                               {QStringLiteral("count"), double(c.count)}});
    return out;
}

int InsightsScreenModel::heatScale() const
{
    // The neutral scale is 1 and not 0 because heatOpacity() divides by it.
    return model_.stats() ? int(InsightsCharts::heatScale(*model_.stats())) : 1;
}

QString InsightsScreenModel::writingTimesSubtitle() const
{
    return model_.stats() ? InsightsCharts::writingTimesSubtitle(*model_.stats(), QDateTime::currentDateTime())
                          : QString();
}

QStringList InsightsScreenModel::weekdays() const { return InsightsCharts::shortWeekdays(); }

QStringList InsightsScreenModel::hourLabels() const
{
    QStringList out;
    for (const double h : {0.0, 6.0, 12.0, 18.0, 24.0})
        out.append(InsightsCharts::hourLabel(h));
    return out;
}

bool InsightsScreenModel::remindersShown() const
{
    // Entries in donePerWeek are enough to show the card, even when their counts are all zero.
    return model_.stats() && (model_.stats()->openReminders > 0 || !model_.stats()->donePerWeek.isEmpty());
}

QVariantList InsightsScreenModel::due() const
{
    QVariantList out;
    if (!model_.stats())
        return out;
    // Read once, so that every row is compared with the same day even if midnight passes during
    // the loop.
    const QDate today = QDate::currentDate();
    const QList<InsightStats::Day>& rows = model_.stats()->dueNext;
    // Positions 0, 3, 6 and so on are labelled; the day is converted to local time before it is
    // compared with today.
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("label"),
                                i % 3 == 0 ? text::formatSkeleton(rows[i].day, QStringLiteral("EEEEE")) : QString()},
                               {QStringLiteral("count"), double(rows[i].count)},
                               {QStringLiteral("today"), rows[i].day.toLocalTime().date() == today}});
    return out;
}

QVariantList InsightsScreenModel::dueAxis() const
{
    return model_.stats() ? valuesOf(InsightsCharts::axisValues(largest(model_.stats()->dueNext))) : QVariantList();
}

QVariantList InsightsScreenModel::done() const
{
    QVariantList out;
    if (!model_.stats())
        return out;
    for (const InsightStats::Day& d : model_.stats()->donePerWeek)
        out.append(QVariantMap{{QStringLiteral("label"), text::formatSkeleton(d.day, QStringLiteral("MMMd"))},
                               {QStringLiteral("count"), double(d.count)}});
    return out;
}

QVariantList InsightsScreenModel::doneAxis() const
{
    return model_.stats() ? valuesOf(InsightsCharts::axisValues(largest(model_.stats()->donePerWeek))) : QVariantList();
}

QString InsightsScreenModel::completedSubtitle() const
{
    return model_.stats() ? InsightsCharts::completedSubtitle(*model_.stats()) : QString();
}

// A window of 1000 leaves 952 and one of 1300 is held to 1200. A NaN passes through std::min
// unchanged here, because it is the first argument.
double InsightsScreenModel::contentWidth(double available) { return std::min(available - margins, widest); }

int InsightsScreenModel::columns(double available)
{
    // The limits apply to the content width, so with the margins three columns begin at 1048
    // available and two at 728.
    const double w = contentWidth(available);
    if (w >= 1000)
        return 3;
    if (w >= 680)
        return 2;
    return 1; // also when the width is not a number
}

int InsightsScreenModel::insightColumns(double width)
{
    // n cards need n widths but only n − 1 gaps, so one gap is added before dividing. A width of
    // 868 gives 882 ÷ 294 = 3 columns, 867 gives 2, and a very narrow one still gives 1.
    return std::max(1, int((width + insightSpacing) / (insightWidth + insightSpacing)));
}

double InsightsScreenModel::heatOpacity(int count, int scale, double progress)
{
    return InsightsCharts::heatOpacity(count, scale, progress);
}

QVariantList InsightsScreenModel::donut(double progress) const
{
    QVariantList out;
    if (!model_.stats())
        return out;
    // Sectors come in the order of topFolders, as the rows of refreshFolders() do, so the same
    // index means the same folder in both.
    for (const InsightsCharts::Sector& s : InsightsCharts::donutSectors(model_.stats()->topFolders, progress))
        out.append(QVariantMap{{QStringLiteral("start"), s.start}, {QStringLiteral("sweep"), s.sweep}});
    return out;
}

QString InsightsScreenModel::completedPath(double width, double height, double top, double progress, bool area) const
{
    // Both the number of rows and top are divisors below; the negated test also turns away a NaN
    // top.
    if (!model_.stats() || model_.stats()->donePerWeek.isEmpty() || !(top > 0))
        return {};
    const QList<InsightStats::Day>& rows = model_.stats()->donePerWeek;
    const double step = width / double(rows.size());
    QList<QPointF> points;
    // Each week sits in the middle of an equal slot: 8 weeks across 400 have a step of 50, with
    // the first at 25 and the last at 375. As y grows downwards, a count of 5 with top 10 and
    // height 100 rises from 100 at progress 0 to 50 at progress 1.
    for (qsizetype i = 0; i < rows.size(); ++i)
        points.append(QPointF(step * (double(i) + 0.5), height - height * double(rows[i].count) * progress / top));
    // The area is closed along y = height, which is where a count of zero lies.
    return InsightsCharts::smoothPath(points, area ? std::optional<double>(height) : std::nullopt);
}

} // namespace kestrin
