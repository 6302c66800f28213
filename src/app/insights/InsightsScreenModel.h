// The Insights screen's logic, one instance per showing of the screen: the
// load task keyed on the number of notes (started when the screen shows,
// called off and started again when that number changes, called off when the
// screen goes), Refresh, the demo reel's scroll to the charts, and everything
// the header, number tiles, written-insights card, charts and skeleton show,
// read from the shared Insights model.
#pragma once

#include "insights/InsightsModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestrin {

class RowList;
class Store;

class InsightsScreenModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("notes/store/Store.h")
    Q_MOC_INCLUDE("app/controls/RowList.h")
    QML_ELEMENT
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY noteCountChanged)
    Q_PROPERTY(QString dateLine READ dateLine CONSTANT)
    Q_PROPERTY(bool hasStats READ hasStats NOTIFY statsChanged)
    Q_PROPERTY(bool thinking READ thinking NOTIFY thinkingChanged)
    // The card's message: "headline", "thinking", "error", "missingKey" or "" (none).
    Q_PROPERTY(QString messageKind READ messageKind NOTIFY messageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // {title, body, icon} of each written insight.
    Q_PROPERTY(QVariantList insights READ insights NOTIFY insightsChanged)
    // {title, value, symbol, subtitle, alert} of the four number tiles.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY statsChanged)
    Q_PROPERTY(QString skeletonText READ skeletonText NOTIFY noteCountChanged)
    // Charts.
    Q_PROPERTY(QVariantList months READ months NOTIFY statsChanged) // {label, count}
    Q_PROPERTY(double monthlyAverage READ monthlyAverage NOTIFY statsChanged)
    Q_PROPERTY(QVariantList monthAxis READ monthAxis NOTIFY statsChanged) // y values
    Q_PROPERTY(QString notesWrittenSubtitle READ notesWrittenSubtitle NOTIFY statsChanged)
    Q_PROPERTY(kestrin::RowList* folders READ folders CONSTANT) // {name, count, countText}
    Q_PROPERTY(QString foldersSubtitle READ foldersSubtitle NOTIFY statsChanged)
    Q_PROPERTY(QVariantList heat READ heat NOTIFY statsChanged) // {weekday, hour, count}
    Q_PROPERTY(int heatScale READ heatScale NOTIFY statsChanged)
    Q_PROPERTY(QString writingTimesSubtitle READ writingTimesSubtitle NOTIFY statsChanged)
    Q_PROPERTY(QStringList weekdays READ weekdays CONSTANT)     // short, Sunday first
    Q_PROPERTY(QStringList hourLabels READ hourLabels CONSTANT) // at 0, 6, 12, 18, 24
    Q_PROPERTY(bool remindersShown READ remindersShown NOTIFY statsChanged)
    Q_PROPERTY(QVariantList due READ due NOTIFY statsChanged) // {label, count, today}
    Q_PROPERTY(QVariantList dueAxis READ dueAxis NOTIFY statsChanged)
    Q_PROPERTY(QVariantList done READ done NOTIFY statsChanged) // {label, count}
    Q_PROPERTY(QVariantList doneAxis READ doneAxis NOTIFY statsChanged)
    Q_PROPERTY(QString completedSubtitle READ completedSubtitle NOTIFY statsChanged)

public:
    explicit InsightsScreenModel(QObject* parent = nullptr);
    // The screen's model (tests pass their own; the screen uses the shared one).
    explicit InsightsScreenModel(InsightsModel& model, QObject* parent = nullptr);
    ~InsightsScreenModel() override;

    Store* store() const;
    void setStore(Store* store);
    int noteCount() const;
    QString dateLine() const;
    bool hasStats() const { return model_.stats().has_value(); }
    bool thinking() const { return model_.thinking(); }
    QString messageKind() const;
    QString message() const;
    QVariantList insights() const;
    QVariantList tiles() const;
    QString skeletonText() const;
    QVariantList months() const;
    double monthlyAverage() const;
    QVariantList monthAxis() const;
    QString notesWrittenSubtitle() const;
    RowList* folders() const { return folders_; }
    QString foldersSubtitle() const;
    QVariantList heat() const;
    int heatScale() const;
    QString writingTimesSubtitle() const;
    QStringList weekdays() const;
    QStringList hourLabels() const;
    bool remindersShown() const;
    QVariantList due() const;
    QVariantList dueAxis() const;
    QVariantList done() const;
    QVariantList doneAxis() const;
    QString completedSubtitle() const;

    // The screen came on screen / went away.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void hidden();
    // Write fresh insights; not tied to the screen, never called off by it.
    Q_INVOKABLE void refresh();

    // The content width W and column count C for the screen's width.
    Q_INVOKABLE static double contentWidth(double available);
    Q_INVOKABLE static int columns(double available);
    // The columns of the insight grid inside the card: as many of 280 as fit.
    Q_INVOKABLE static int insightColumns(double width);
    Q_INVOKABLE static double heatOpacity(int count, int scale, double progress);
    // The donut's sectors {start, sweep} in degrees at this point of the entrance.
    Q_INVOKABLE QVariantList donut(double progress) const;
    // The completions chart's curve (or its area) in a plot of this size.
    Q_INVOKABLE QString completedPath(double width, double height, double top, double progress, bool area) const;
    // The four number tiles of a set of statistics, and the skeleton's line.
    static QVariantList tilesFor(const InsightStats& stats);
    static QString skeletonTextFor(int notes);
    // A count in the user's locale, with grouping.
    Q_INVOKABLE static QString formatNumber(double value);

Q_SIGNALS:
    void storeChanged();
    void noteCountChanged();
    void statsChanged();
    void thinkingChanged();
    void messageChanged();
    void insightsChanged();
    // The demo reel asked to bring the charts to the top.
    void scrollToChartsRequested();

private:
    void startLoad();
    void notesChanged();
    void refreshFolders();

    InsightsModel& model_;
    QPointer<Store> store_;
    bool onScreen_ = false;
    int loadedCount_ = -1;
    InsightsModel::TicketPtr ticket_;
    RowList* folders_;
};

} // namespace kestrin
