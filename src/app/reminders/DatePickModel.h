// The date pick sheet: a month calendar in which one day is picked to move
// reminders to. The picked date is the screen's (it outlives the sheet); the
// sheet only shows months and reports the start of the picked day.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

namespace kestrin {

class DatePickModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(QString title READ title NOTIFY countChanged)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    // {iso, day, inMonth, today, picked} for the 42 days shown.
    Q_PROPERTY(QVariantList cells READ cells NOTIFY monthChanged)

public:
    explicit DatePickModel(QObject* parent = nullptr);

    QDateTime date() const { return date_; }
    void setDate(const QDateTime& date);
    int count() const { return count_; }
    void setCount(int count);
    // "Move To", or "Move 2 Reminders To".
    QString title() const;
    QString monthTitle() const;
    QStringList weekdayNames() const;
    QVariantList cells() const;
    QDate shownMonth() const { return month_; }

    Q_INVOKABLE void showPreviousMonth();
    Q_INVOKABLE void showNextMonth();
    // A click on a day ("2026-09-06"): it becomes the date, at its start.
    Q_INVOKABLE void choose(const QString& isoDay);
    // The start of the picked day, what "Move" hands back.
    Q_INVOKABLE QDateTime pickedDay() const;

Q_SIGNALS:
    void dateChanged();
    void countChanged();
    void monthChanged();

private:
    QDateTime date_;
    int count_ = 0;
    QDate month_;
    int firstWeekday_;
};

} // namespace kestrin
