// Reading and changing one VTODO through libical.
#include "platform/reminders/VTodoFile.h"

#include "base/SystemLibrary.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersError.h"

#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <mutex>

namespace kestrin {

namespace {

// libical is loaded with the first task file read or written: a start that
// shows no reminders never maps it.
constinit const SystemLibrary libical("libical.so.3");
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_add_component);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_add_property);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_as_ical_string_r);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_count_errors);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_free);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_description);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_first_component);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_first_property);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_next_component);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_next_property);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_status);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_summary);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_timezone);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_get_uid);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_isa);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_new);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_new_clone);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_remove_component);
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_remove_property);
KESTRIN_LIBRARY_FUNCTION(libical, icalerror_set_errors_are_fatal);
KESTRIN_LIBRARY_FUNCTION(libical, icalmemory_free_buffer);
KESTRIN_LIBRARY_FUNCTION(libical, icalparameter_get_tzid);
KESTRIN_LIBRARY_FUNCTION(libical, icalparameter_new_tzid);
KESTRIN_LIBRARY_FUNCTION(libical, icalparser_parse_string);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_add_parameter);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_as_ical_string_r);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_free);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_completed);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_due);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_first_parameter);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_parent);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_priority);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_sequence);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_trigger);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_completed);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_created);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_dtstamp);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_due);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_lastmodified);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_percentcomplete);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_prodid);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_sequence);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_status);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_summary);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_uid);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_version);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_set_trigger);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_set_tzid);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_string_to_kind);
KESTRIN_LIBRARY_FUNCTION(libical, icaltime_as_timet_with_zone);
KESTRIN_LIBRARY_FUNCTION(libical, icaltime_from_timet_with_zone);
KESTRIN_LIBRARY_FUNCTION(libical, icaltime_is_null_time);
KESTRIN_LIBRARY_FUNCTION(libical, icaltime_is_utc);
KESTRIN_LIBRARY_FUNCTION(libical, icaltime_null_time);
KESTRIN_LIBRARY_FUNCTION(libical, icaltimezone_get_builtin_timezone);
KESTRIN_LIBRARY_FUNCTION(libical, icaltimezone_get_component);
KESTRIN_LIBRARY_FUNCTION(libical, icaltimezone_get_utc_timezone);
KESTRIN_LIBRARY_FUNCTION(libical, icaltimezone_set_tzid_prefix);

// Whether libical is there, set up once.
bool setUpLibical()
{
    if (!libical.load())
        return false;
    static std::once_flag once;
    std::call_once(once, [] {
        // A bad line in someone's file is a parse error to report, not a reason to abort.
        icalerror_set_errors_are_fatal(0);
        // Zones we add are named by their plain IANA names, as other tools write them.
        icaltimezone_set_tzid_prefix("");
    });
    return true;
}

QString fromC(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

icaltimetype utcTime(const QDateTime& d)
{
    return icaltime_from_timet_with_zone(time_t(d.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

QDateTime fromUtcTime(const icaltimetype& t)
{
    if (t.is_date)
        return QDate(t.year, t.month, t.day).startOfDay();
    const QDateTime d(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    return d.toLocalTime();
}

void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

void replace(icalcomponent* c, icalproperty_kind kind, icalproperty* with)
{
    removeAll(c, kind);
    icalcomponent_add_property(c, with);
}

QList<icalproperty*> absoluteTriggers(icalcomponent* todo)
{
    QList<icalproperty*> out;
    for (icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        icalproperty* p = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (p && !icaltime_is_null_time(icalproperty_get_trigger(p).time))
            out.append(p);
    }
    return out;
}

QDateTime triggerMoment(icalproperty* p)
{
    const icaltimetype t = icalproperty_get_trigger(p).time;
    // Absolute triggers are UTC by definition; a floating one is read as local.
    if (icaltime_is_utc(t) || t.zone)
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
    return ReminderCalendar::wallTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

icaltimetype wallTime(const QDate& date, const QTime& time)
{
    icaltimetype t = icaltime_null_time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    return t;
}

// A zone named by a TZID, as libical knows it: the file's own VTIMEZONE
// first (its definition is what the writer meant), else the built-in one.
icaltimezone* icalZone(icalcomponent* calendar, const QByteArray& tzid, bool builtin)
{
    if (calendar)
        if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid.constData()))
            return own;
    return builtin ? icaltimezone_get_builtin_timezone(tzid.constData()) : nullptr;
}

// A zone Qt knows by an IANA or Windows name. Only names in its list count:
// anything else Qt would take for a POSIX rule, and most TZIDs are not one.
std::optional<QTimeZone> qtZone(const QByteArray& tzid)
{
    if (QTimeZone::isTimeZoneIdAvailable(tzid))
        return QTimeZone(tzid);
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid);
    if (!iana.isEmpty() && QTimeZone::isTimeZoneIdAvailable(iana))
        return QTimeZone(iana);
    return std::nullopt;
}

// The names of the logical lines of iCalendar text, with where each starts
// and ends in it (its folded continuation lines included).
struct TextLine {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray name;  // upper case
    QByteArray value; // of BEGIN and END lines, upper case
};

QList<TextLine> textLines(const QByteArray& text)
{
    QList<TextLine> out;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype next = text.indexOf('\n', at);
        next = next < 0 ? text.size() : next + 1;
        const char first = text.at(at);
        if ((first == ' ' || first == '\t') && !out.isEmpty()) {
            out.last().end = next;
        } else {
            TextLine line;
            line.begin = at;
            line.end = next;
            out.append(line);
        }
        at = next;
    }
    for (TextLine& line : out) {
        QByteArray unfolded = text.mid(line.begin, line.end - line.begin);
        unfolded.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
        qsizetype cut = 0;
        while (cut < unfolded.size() && unfolded.at(cut) != ':' && unfolded.at(cut) != ';')
            ++cut;
        line.name = unfolded.left(cut).trimmed().toUpper();
        if (line.name == "BEGIN" || line.name == "END")
            line.value = unfolded.mid(cut + 1).trimmed().toUpper();
    }
    return out;
}

// The local zone as a due date names it: an IANA id, or UTC.
VTodoFile::Due localDue(const QDate& date, const QTime& time)
{
    VTodoFile::Due d;
    d.date = date;
    d.time = QTime(time.hour(), time.minute());
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone.isEmpty() || zone == "UTC" || zone == "Etc/UTC" || zone == "Universal" || zone == "Zulu")
        d.utc = true;
    else
        d.tzid = QString::fromUtf8(zone);
    return d;
}

} // namespace

VTodoFile::VTodoFile(icalcomponent* calendar, icalcomponent* todo, const QByteArray& original)
    : calendar_(calendar), todo_(todo), original_(original)
{
    for (icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT))
        alarms_.append(a);
}

VTodoFile::~VTodoFile() { icalcomponent_free(calendar_); }

VTodoFile::Parsed VTodoFile::parse(const QByteArray& text)
{
    Parsed out;
    if (!setUpLibical()) {
        out.problem = QStringLiteral("task files can't be read: ") + libical.error();
        return out;
    }
    // A file another program is still writing stops short of its last line.
    if (!text.trimmed().endsWith("END:VCALENDAR")) {
        out.problem = QStringLiteral("it ends before END:VCALENDAR");
        return out;
    }
    const QByteArray terminated = text + '\0';
    icalcomponent* root = icalparser_parse_string(terminated.constData());
    if (!root) {
        out.problem = QStringLiteral("it is not iCalendar text");
        return out;
    }
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        icalcomponent_free(root);
        out.problem = QStringLiteral("it holds no VCALENDAR");
        return out;
    }
    if (icalcomponent_count_errors(root) > 0) {
        icalcomponent_free(root);
        out.problem = QStringLiteral("libical found errors in it");
        return out;
    }
    icalcomponent* todo = nullptr;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VTODO_COMPONENT))
        if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            todo = c;
            break;
        }
    if (!todo) {
        icalcomponent_free(root);
        out.noTask = true;
        return out;
    }
    if (fromC(icalcomponent_get_uid(todo)).isEmpty()) {
        icalcomponent_free(root);
        out.problem = QStringLiteral("its VTODO has no UID");
        return out;
    }
    out.file.reset(new VTodoFile(root, todo, text));
    return out;
}

std::unique_ptr<VTodoFile> VTodoFile::create(const QString& title, const std::optional<QDateTime>& due,
                                             const QDateTime& now)
{
    if (!setUpLibical())
        throw RemindersError(QStringLiteral("Reminders can't be written: ") + libical.error());
    icalcomponent* calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Kestrin//Reminders//EN"));
    icalcomponent* todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    icalcomponent_add_component(calendar, todo);
    const QByteArray uid = QUuid::createUuid().toString(QUuid::Id128).toUtf8();
    icalcomponent_add_property(todo, icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(todo, icalproperty_new_created(utcTime(now)));
    icalcomponent_add_property(todo, icalproperty_new_summary(title.toUtf8().constData()));
    icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    std::unique_ptr<VTodoFile> file(new VTodoFile(calendar, todo, {}));
    if (due) {
        const QDateTime local = due->toLocalTime();
        if (local.time().hour() == 0 && local.time().minute() == 0)
            file->setDue(Due{local.date(), std::nullopt, {}, false});
        else
            file->setDue(localDue(local.date(), local.time()));
    }
    file->touch(now);
    // A new file starts at sequence 0.
    replace(todo, ICAL_SEQUENCE_PROPERTY, icalproperty_new_sequence(0));
    return file;
}

QString VTodoFile::uid() const { return fromC(icalcomponent_get_uid(todo_)); }

std::optional<VTodoFile::Due> VTodoFile::due() const
{
    icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_DUE_PROPERTY);
    if (!p)
        return std::nullopt;
    const icaltimetype t = icalproperty_get_due(p);
    if (icaltime_is_null_time(t) || !QDate::isValid(t.year, t.month, t.day))
        return std::nullopt;
    Due d;
    d.date = QDate(t.year, t.month, t.day);
    if (!t.is_date)
        d.time = QTime(t.hour, t.minute, t.second);
    if (icalparameter* z = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
        d.tzid = fromC(icalparameter_get_tzid(z));
    d.utc = d.tzid.isEmpty() && icaltime_is_utc(t);
    return d;
}

std::optional<QDateTime> VTodoFile::moment(const Due& due, icalcomponent* calendar)
{
    if (!due.time)
        return due.date.startOfDay();
    if (due.utc)
        return QDateTime(due.date, *due.time, Qt::UTC).toLocalTime();
    if (!due.tzid.isEmpty()) {
        const QByteArray tzid = due.tzid.toUtf8();
        if (icaltimezone* own = icalZone(calendar, tzid, false))
            return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wallTime(due.date, *due.time), own));
        if (const std::optional<QTimeZone> zone = qtZone(tzid))
            return QDateTime(due.date, *due.time, *zone).toLocalTime();
        if (icaltimezone* builtin = setUpLibical() ? icalZone(nullptr, tzid, true) : nullptr)
            return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wallTime(due.date, *due.time), builtin));
    }
    // Floating, or a zone nobody can tell: the same wall time here.
    return ReminderCalendar::wallTime(due.date, *due.time);
}

QDateTime VTodoFile::inZone(const QDateTime& at, const Due& due, icalcomponent* calendar)
{
    if (due.utc)
        return at.toUTC();
    if (!due.tzid.isEmpty()) {
        const QByteArray tzid = due.tzid.toUtf8();
        icaltimezone* zone = icalZone(calendar, tzid, false);
        const std::optional<QTimeZone> known = zone ? std::nullopt : qtZone(tzid);
        if (known)
            return at.toTimeZone(*known);
        if (!zone)
            zone = icalZone(nullptr, tzid, true);
        if (zone) {
            const icaltimetype t = icaltime_from_timet_with_zone(time_t(at.toSecsSinceEpoch()), 0, zone);
            return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
        }
    }
    return at.toLocalTime();
}

void VTodoFile::setDue(const std::optional<Due>& due)
{
    changed("DUE");
    removeAll(todo_, ICAL_DUE_PROPERTY);
    if (!due)
        return;
    icaltimetype t = icaltime_null_time();
    t.year = due->date.year();
    t.month = due->date.month();
    t.day = due->date.day();
    t.is_date = due->time ? 0 : 1;
    if (due->time) {
        t.hour = due->time->hour();
        t.minute = due->time->minute();
        t.second = due->time->second();
        if (due->utc)
            t.zone = icaltimezone_get_utc_timezone();
    }
    icalproperty* p = icalproperty_new_due(t);
    if (due->time && !due->tzid.isEmpty()) {
        const QByteArray tzid = due->tzid.toUtf8();
        icalproperty_add_parameter(p, icalparameter_new_tzid(tzid.constData()));
        // A TZID wants its VTIMEZONE in the file; add the system's when it has none.
        if (!icalcomponent_get_timezone(calendar_, tzid.constData()))
            if (icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid.constData()))
                if (icalcomponent* definition = icaltimezone_get_component(zone)) {
                    icalcomponent* copy = icalcomponent_new_clone(definition);
                    if (icalproperty* id = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
                        icalproperty_set_tzid(id, tzid.constData());
                    icalcomponent_add_component(calendar_, copy);
                    addedZones_.append(copy);
                }
    }
    icalcomponent_add_property(todo_, p);
}

RItem VTodoFile::item(const QString& listID) const
{
    RItem r;
    r.id = uid();
    r.title = fromC(icalcomponent_get_summary(todo_));
    r.notes = fromC(icalcomponent_get_description(todo_));
    if (const std::optional<Due> d = due()) {
        r.due = moment(*d, calendar_);
        r.hasTime = d->time.has_value();
    }
    r.done = isDone();
    r.listID = listID;
    if (icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_PRIORITY_PROPERTY)) {
        const int priority = icalproperty_get_priority(p);
        r.priority = priority >= 0 && priority <= 9 ? priority : 0;
    }
    return r;
}

std::optional<QDateTime> VTodoFile::completedAt() const
{
    icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_COMPLETED_PROPERTY);
    if (!p)
        return std::nullopt;
    const icaltimetype t = icalproperty_get_completed(p);
    if (icaltime_is_null_time(t))
        return std::nullopt;
    return fromUtcTime(t);
}

bool VTodoFile::isDone() const
{
    const icalproperty_status status = icalcomponent_get_status(todo_);
    if (status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED)
        return true;
    return icalcomponent_get_first_property(todo_, ICAL_COMPLETED_PROPERTY) != nullptr;
}

void VTodoFile::setDone(bool done, const QDateTime& now)
{
    changed("STATUS");
    changed("COMPLETED");
    changed("PERCENT-COMPLETE");
    removeAll(todo_, ICAL_STATUS_PROPERTY);
    if (done) {
        icalcomponent_add_property(todo_, icalproperty_new_status(ICAL_STATUS_COMPLETED));
        replace(todo_, ICAL_COMPLETED_PROPERTY, icalproperty_new_completed(utcTime(now)));
        replace(todo_, ICAL_PERCENTCOMPLETE_PROPERTY, icalproperty_new_percentcomplete(100));
    } else {
        icalcomponent_add_property(todo_, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
        removeAll(todo_, ICAL_COMPLETED_PROPERTY);
        removeAll(todo_, ICAL_PERCENTCOMPLETE_PROPERTY);
    }
}

void VTodoFile::move(const std::optional<QDateTime>& to, bool keepTime)
{
    const std::optional<Due> old = due();
    const std::optional<QDateTime> oldMoment = old ? moment(*old, calendar_) : std::nullopt;
    if (!to) {
        setDue(std::nullopt);
        // Alarms at a fixed moment belonged to the due date; relative ones wait for a new one.
        for (icalproperty* trigger : absoluteTriggers(todo_)) {
            icalcomponent* alarm = icalproperty_get_parent(trigger);
            removedAlarms_.insert(int(alarms_.indexOf(alarm)));
            icalcomponent_remove_component(todo_, alarm);
            icalcomponent_free(alarm);
        }
        return;
    }
    const bool timed = old && old->time;
    Due next;
    if (timed && keepTime) {
        next = *old;
        next.date = to->toLocalTime().date();
        next.time = QTime(old->time->hour(), old->time->minute());
    } else if (timed) {
        // Read in the task's own zone, so an undo gives back the same moment.
        next = *old;
        const QDateTime there = inZone(*to, *old, calendar_);
        next.date = there.date();
        next.time = QTime(there.time().hour(), there.time().minute());
    } else {
        const QDateTime local = to->toLocalTime();
        if (keepTime || (local.time().hour() == 0 && local.time().minute() == 0))
            next = Due{local.date(), std::nullopt, {}, false};
        else
            next = localDue(local.date(), local.time());
    }
    setDue(next);
    const std::optional<QDateTime> newMoment = moment(next, calendar_);
    if (!oldMoment || !newMoment)
        return;
    const qint64 offset = oldMoment->secsTo(*newMoment);
    for (icalproperty* trigger : absoluteTriggers(todo_)) {
        icaltriggertype t = icalproperty_get_trigger(trigger);
        t.time = utcTime(triggerMoment(trigger).addSecs(offset));
        icalproperty_set_trigger(trigger, t);
        movedAlarms_.insert(int(alarms_.indexOf(icalproperty_get_parent(trigger))));
    }
}

int VTodoFile::sequence() const
{
    icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_SEQUENCE_PROPERTY);
    return p ? icalproperty_get_sequence(p) : 0;
}

void VTodoFile::touch(const QDateTime& now, int after)
{
    changed("LAST-MODIFIED");
    changed("DTSTAMP");
    changed("SEQUENCE");
    replace(todo_, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
    replace(todo_, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    int next = 0;
    if (icalcomponent_get_first_property(todo_, ICAL_SEQUENCE_PROPERTY))
        next = sequence() + 1;
    replace(todo_, ICAL_SEQUENCE_PROPERTY, icalproperty_new_sequence(std::max(next, after + 1)));
}

QList<QDateTime> VTodoFile::absoluteAlarms() const
{
    QList<QDateTime> out;
    for (icalproperty* trigger : absoluteTriggers(todo_))
        out.append(triggerMoment(trigger));
    return out;
}

QByteArray VTodoFile::text() const
{
    if (!original_.isEmpty()) {
        const QByteArray out = patched();
        if (!out.isEmpty())
            return out;
    }
    char* s = icalcomponent_as_ical_string_r(calendar_);
    const QByteArray out(s);
    icalmemory_free_buffer(s);
    return joinedCategories(out);
}

QByteArray VTodoFile::joinedCategories(const QByteArray& ical)
{
    const bool crlf = ical.contains("\r\n");
    QByteArray unfolded = ical;
    unfolded.replace("\r\n", "\n");
    unfolded.replace("\n ", "");
    unfolded.replace("\n\t", "");
    QList<QByteArray> lines = unfolded.split('\n');
    // Per open component (BEGIN/END nest), the line that takes the others' values.
    QList<qsizetype> firstCategories;
    QList<bool> drop(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith("BEGIN:")) {
            firstCategories.append(-1);
        } else if (line.startsWith("END:")) {
            if (!firstCategories.isEmpty())
                firstCategories.removeLast();
        } else if (line.startsWith("CATEGORIES:") && !firstCategories.isEmpty()) {
            qsizetype& first = firstCategories.last();
            if (first < 0) {
                first = i;
            } else {
                lines[first] += ',' + line.mid(int(sizeof("CATEGORIES:")) - 1);
                drop[i] = true;
            }
        }
    }
    QByteArray out;
    const QByteArray eol = crlf ? QByteArray("\r\n") : QByteArray("\n");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (drop[i])
            continue;
        QByteArray line = lines[i];
        // Folded again at 75 octets, never inside a UTF-8 sequence.
        bool firstPart = true;
        while (line.size() > (firstPart ? 75 : 74)) {
            qsizetype cut = firstPart ? 75 : 74;
            while (cut > 1 && (uchar(line[cut]) & 0xC0) == 0x80)
                --cut;
            out += line.left(cut) + eol + ' ';
            line = line.mid(cut);
            firstPart = false;
        }
        out += line;
        if (i + 1 < lines.size())
            out += eol;
    }
    return out;
}

namespace {

// libical's text for a component or property, in the line ends of the file.
QByteArray icalText(char* s, bool crlf)
{
    QByteArray out(s);
    icalmemory_free_buffer(s);
    out.replace("\r\n", "\n");
    if (crlf)
        out.replace("\n", "\r\n");
    return out;
}

} // namespace

QByteArray VTodoFile::serialized(const QByteArray& property) const
{
    const bool crlf = original_.contains("\r\n");
    QByteArray out;
    const icalproperty_kind kind = icalproperty_string_to_kind(property.constData());
    for (icalproperty* p = icalcomponent_get_first_property(todo_, kind); p;
         p = icalcomponent_get_next_property(todo_, kind))
        out += icalText(icalproperty_as_ical_string_r(p), crlf);
    return out;
}

QByteArray VTodoFile::patched() const
{
    const QList<TextLine> lines = textLines(original_);
    const bool crlf = original_.contains("\r\n");
    // Find the task libical read: the first VTODO of the calendar without a RECURRENCE-ID.
    qsizetype main = -1;
    int alarmsInMain = 0;
    {
        int depth = 0;
        qsizetype candidate = -1;
        bool recurrence = false;
        int alarms = 0;
        for (qsizetype i = 0; i < lines.size() && main < 0; ++i) {
            const TextLine& l = lines[i];
            if (l.name == "BEGIN") {
                ++depth;
                if (depth == 2 && l.value == "VTODO") {
                    candidate = i;
                    recurrence = false;
                    alarms = 0;
                } else if (depth == 3 && candidate >= 0 && l.value == "VALARM") {
                    ++alarms;
                }
            } else if (l.name == "END") {
                if (depth == 2 && candidate >= 0) {
                    if (!recurrence) {
                        main = candidate;
                        alarmsInMain = alarms;
                    }
                    candidate = -1;
                }
                --depth;
            } else if (depth == 2 && candidate >= 0 && l.name == "RECURRENCE-ID") {
                recurrence = true;
            }
        }
    }
    // Text libical read differently from us is written the way libical sees it.
    if (main < 0 || alarmsInMain != alarms_.size())
        return {};

    QByteArray out;
    QSet<QByteArray> written;
    auto writeChanged = [&](const QByteArray& name) {
        if (!written.contains(name)) {
            written.insert(name);
            out += serialized(name);
        }
    };
    // Properties we set that the task did not have go after its own ones.
    auto writeRest = [&] {
        for (const char* name : {"DTSTAMP", "LAST-MODIFIED", "SEQUENCE", "STATUS", "COMPLETED", "PERCENT-COMPLETE", "DUE"})
            if (changed_.contains(name))
                writeChanged(name);
    };
    int depth = 0;
    bool inMain = false;
    bool restWritten = false;
    int alarm = -1;
    bool skipping = false;  // inside a removed alarm
    bool inMovedAlarm = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        const QByteArray raw = original_.mid(l.begin, l.end - l.begin);
        if (i == main) {
            for (icalcomponent* zone : addedZones_)
                out += icalText(icalcomponent_as_ical_string_r(zone), crlf);
            inMain = true;
            out += raw;
            ++depth;
            continue;
        }
        if (l.name == "BEGIN") {
            ++depth;
            if (inMain && depth == 3) {
                if (!restWritten) {
                    writeRest();
                    restWritten = true;
                }
                if (l.value == "VALARM") {
                    ++alarm;
                    skipping = removedAlarms_.contains(alarm);
                    inMovedAlarm = movedAlarms_.contains(alarm);
                }
            }
            if (!skipping)
                out += raw;
            continue;
        }
        if (l.name == "END") {
            if (inMain && depth == 2 && !restWritten) {
                writeRest();
                restWritten = true;
            }
            if (!skipping)
                out += raw;
            if (inMain && depth == 3) {
                skipping = false;
                inMovedAlarm = false;
            }
            if (inMain && depth == 2)
                inMain = false;
            --depth;
            continue;
        }
        if (skipping)
            continue;
        if (inMain && depth == 2 && changed_.contains(l.name)) {
            writeChanged(l.name);
            continue;
        }
        if (inMovedAlarm && depth == 3 && l.name == "TRIGGER") {
            if (icalproperty* p = icalcomponent_get_first_property(alarms_[alarm], ICAL_TRIGGER_PROPERTY))
                out += icalText(icalproperty_as_ical_string_r(p), crlf);
            continue;
        }
        out += raw;
    }
    return out;
}

} // namespace kestrin
