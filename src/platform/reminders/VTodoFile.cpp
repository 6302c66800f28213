// Reading and changing one VTODO through libical.
#include "platform/reminders/VTodoFile.h"

#include "base/SystemLibrary.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <libical/ical.h>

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
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_acknowledged);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_x_name);
KESTRIN_LIBRARY_FUNCTION(libical, icalparameter_get_related);
KESTRIN_LIBRARY_FUNCTION(libical, icaldurationtype_as_int);
KESTRIN_LIBRARY_FUNCTION(libical, icaltime_from_string);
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
KESTRIN_LIBRARY_FUNCTION(libical, icalcomponent_set_uid);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_dtstart);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_duration);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_exdate);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_rdate);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_recurrenceid);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_rrule);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_get_value_as_string);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_new_dtstart);
KESTRIN_LIBRARY_FUNCTION(libical, icalproperty_set_rrule);
KESTRIN_LIBRARY_FUNCTION(libical, icalrecur_iterator_free);
KESTRIN_LIBRARY_FUNCTION(libical, icalrecur_iterator_new);
KESTRIN_LIBRARY_FUNCTION(libical, icalrecur_iterator_next);

// Whether libical is there, set up once.
bool setUpLibical()
{
    // The load is asked for on each call, but the two settings below are made once. A failed load
    // returns before the flag is touched, so a later call that succeeds still gets them.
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

// libical's getters give null for a property that isn't there. That becomes an empty string here,
// which is how parse() notices a task without a UID.
QString fromC(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Milliseconds are dropped, and the value carries libical's UTC zone, so it is written with a
// trailing Z.
icaltimetype utcTime(const QDateTime& d)
{
    return icaltime_from_timet_with_zone(time_t(d.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

// Reads the clock fields as UTC whatever zone the value carries, so it suits only properties that
// are UTC by definition or values already checked with icaltime_is_utc(). A value without a time
// becomes the start of that local day.
QDateTime fromUtcTime(const icaltimetype& t)
{
    if (t.is_date)
        return QDate(t.year, t.month, t.day).startOfDay();
    const QDateTime d(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    return d.toLocalTime();
}

// Asks for the first property again each round, because the one just found is gone by then.
// Removing only detaches a property from its component, so it has to be freed here as well.
// Pointers a caller still holds to properties of this kind are dead afterwards.
void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

// Takes over `with`, which then belongs to the component. It is added after the others of its kind
// are gone, so exactly one of that kind remains.
void replace(icalcomponent* c, icalproperty_kind kind, icalproperty* with)
{
    removeAll(c, kind);
    icalcomponent_add_property(c, with);
}

// Collects the triggers before anything is changed, so that callers such as move() may remove
// alarms while going through the result. A trigger relative to the start or the due date has a
// null time and is left out. The pointers belong to the alarms and die with them.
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
        return QDateTime::fromSecsSinceEpoch(
            icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
    return ReminderCalendar::wallTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

// The result names no zone and is not UTC: the caller passes the zone separately to
// icaltime_as_timet_with_zone(), which reads these fields as the clock in that zone.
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

// A zone name as TZ or a writer may give it: ":Area/City", a path into a
// zoneinfo folder (its posix/ and right/ variants too), or a plain name.
QByteArray plainZoneName(QByteArray name)
{
    if (name.startsWith(':'))
        name = name.mid(1);
    const qsizetype at = name.lastIndexOf("zoneinfo/");
    if (at >= 0) {
        // sizeof counts the closing NUL, hence the - 1: nine characters are skipped.
        // "/usr/share/zoneinfo/posix/Europe/Paris" first becomes "posix/Europe/Paris"; both
        // variant prefixes are six characters long, so mid(6) leaves "Europe/Paris".
        name = name.mid(at + qsizetype(sizeof("zoneinfo/")) - 1);
        if (name.startsWith("posix/") || name.startsWith("right/"))
            name = name.mid(6);
    }
    return name;
}

// A zone named by a TZID, as libical knows it: the file's own VTIMEZONE
// first (its definition is what the writer meant), else the built-in one.
icaltimezone* icalZone(icalcomponent* calendar, const QByteArray& tzid, bool builtin)
{
    if (calendar)
        if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid.constData()))
            return own;
    // With `builtin` false, null means only that the file has no definition of its own. moment()
    // and inZone() use that to ask Qt before they turn to libical's built-in zones. The zone
    // returned is not the caller's to free.
    return builtin ? icaltimezone_get_builtin_timezone(plainZoneName(tzid).constData()) : nullptr;
}

// The offset east of UTC, in seconds, of a POSIX zone without daylight
// saving ("XYZ-3", "<+0530>-5:30"); none for anything else.
std::optional<int> fixedPosixOffset(const QByteArray& name)
{
    static const QRegularExpression rule(
        QStringLiteral("^(?:[A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)([+-]?)(\\d{1,2})(?::(\\d{2}))?(?::(\\d{2}))?$"));
    const QRegularExpressionMatch m = rule.match(QString::fromLatin1(name));
    if (!m.hasMatch())
        return std::nullopt;
    // POSIX counts hours west of Greenwich, the opposite of the result. "<+0530>-5:30" gives 5 *
    // 3600 + 30 * 60 = 19800 here, and its minus sign makes that +19800, east; "XYZ3" gives
    // -10800. Minutes and seconds that aren't there count as 0.
    const int west = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60 + m.captured(4).toInt();
    if (west > 24 * 3600)
        return std::nullopt;
    return m.captured(1) == QLatin1String("-") ? west : -west;
}

// A zone Qt knows by an IANA or Windows name, or a fixed POSIX zone. Only
// those: anything else Qt would take for a POSIX rule, and most TZIDs are not one.
std::optional<QTimeZone> qtZone(const QByteArray& written)
{
    // The order matters: IANA names come first, then Windows names such as "W. Europe Standard
    // Time", and a POSIX offset only when neither is known. An empty result tells the caller to
    // try something else, so an unknown name must not turn into some default zone here.
    const QByteArray tzid = plainZoneName(written);
    if (QTimeZone::isTimeZoneIdAvailable(tzid))
        return QTimeZone(tzid);
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid);
    if (!iana.isEmpty() && QTimeZone::isTimeZoneIdAvailable(iana))
        return QTimeZone(iana);
    if (const std::optional<int> offset = fixedPosixOffset(tzid))
        return QTimeZone(*offset);
    return std::nullopt;
}

// A VTIMEZONE for a zone a file names but does not define: libical's (made
// from the system's zone data), else one standard time for a fixed zone.
// Null when neither knows it. The caller owns it.
icalcomponent* zoneDefinition(const QByteArray& tzid)
{
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone(plainZoneName(tzid).constData()))
        if (icalcomponent* definition = icaltimezone_get_component(zone)) {
            // The built-in definition belongs to libical and is shared, so the file gets a clone.
            // The clone's TZID is set to the name exactly as the task writes it, since a reader
            // matches the two by that text.
            icalcomponent* copy = icalcomponent_new_clone(definition);
            if (icalproperty* id = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
                icalproperty_set_tzid(id, tzid.constData());
            return copy;
        }
    const std::optional<int> offset = fixedPosixOffset(plainZoneName(tzid));
    if (!offset)
        return nullptr;
    // The size and the sign are split so that the division works on a positive number. An offset
    // of 19800 seconds is 330 minutes, which is 5 hours and 30 minutes, and is written as "+0530";
    // -10800 becomes "-0300". Seconds in the offset are not written.
    const int minutes = std::abs(*offset) / 60;
    const QByteArray hhmm = QByteArray(*offset < 0 ? "-" : "+")
                            + QByteArray::number(minutes / 60).rightJustified(2, '0')
                            + QByteArray::number(minutes % 60).rightJustified(2, '0');
    // The offset before and after the only change is the same, so the zone has one offset at all
    // times and the 1970 start has no effect on it.
    const QByteArray text = "BEGIN:VTIMEZONE\r\nTZID:" + tzid
                            + "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                              "TZOFFSETFROM:"
                            + hhmm + "\r\nTZOFFSETTO:" + hhmm + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    return icalparser_parse_string(text.constData());
}

// The names of the logical lines of iCalendar text, with where each starts
// and ends in it (its folded continuation lines included).
struct TextLine {
    // The range is half open and includes the line's own line end. Each line begins where the one
    // before it ended, so the ranges together cover the whole text; patched() relies on this to
    // copy untouched lines byte for byte.
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray name;  // upper case
    QByteArray value; // of BEGIN and END lines, upper case
};

// Works in two passes: the first finds where each logical line starts and ends, the second unfolds
// a copy of it to read its name. The text itself is not changed, so the offsets stay good for the
// caller's bytes.
QList<TextLine> textLines(const QByteArray& text)
{
    QList<TextLine> out;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype next = text.indexOf('\n', at);
        next = next < 0 ? text.size() : next + 1;
        Q_ASSERT(next > at && next <= text.size()); // each line moves on
        const char first = text.at(at);
        // A line that starts with a space or a tab continues the one before it, so it only moves
        // that line's end. At the very start of the text there is nothing to continue, and it
        // becomes a line of its own.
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
        // The CRLF forms go first: taking out "\n " first would leave a stray carriage return in
        // the middle of the name or value.
        unfolded.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
        qsizetype cut = 0;
        // A name ends at its value or at its first parameter, so
        // "DUE;TZID=Europe/Paris:20240501T090000" and "DUE:20240501T090000Z" both give DUE.
        while (cut < unfolded.size() && unfolded.at(cut) != ':' && unfolded.at(cut) != ';')
            ++cut;
        line.name = unfolded.left(cut).trimmed().toUpper();
        if (line.name == "BEGIN" || line.name == "END")
            line.value = unfolded.mid(cut + 1).trimmed().toUpper();
    }
    return out;
}

bool isUtcName(const QByteArray& zone)
{
    // The comparison is exact, case included. For a name listed here localDue() writes a plain UTC
    // time, which needs no TZID and no VTIMEZONE in the file.
    return zone == "UTC" || zone == "Etc/UTC" || zone == "Universal" || zone == "Etc/Universal" || zone == "Zulu"
           || zone == "UTC0" || zone == "GMT" || zone == "Etc/GMT";
}

// A local date and time as a due date: in the system's zone when the file
// can carry a VTIMEZONE for it, else in UTC, never under a name peers can't read.
VTodoFile::Due localDue(const QDate& date, const QTime& time)
{
    VTodoFile::Due d;
    d.date = date;
    // Due dates made here are good to the minute: seconds and milliseconds are dropped.
    d.time = QTime(time.hour(), time.minute());
    const QDateTime local = ReminderCalendar::wallTime(date, *d.time);
    const QByteArray zone = VTodoFile::systemZoneName();
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9/_+-]+$"));
    // Only names made of plain characters may go into a TZID parameter. "<+0530>-5:30" fails on
    // its angle brackets and colon, so a due date in that zone is written in UTC.
    if (plainName.match(QString::fromLatin1(zone)).hasMatch() && !isUtcName(zone)) {
        // A fixed zone is named only if its offset agrees with the one Qt uses for this very
        // moment; a named zone only if libical can define it, since setTime() then has to add that
        // definition to the file.
        const std::optional<int> fixed = fixedPosixOffset(zone);
        if ((fixed && *fixed == local.offsetFromUtc())
            || (!fixed && icaltimezone_get_builtin_timezone(zone.constData()))) {
            d.tzid = QString::fromUtf8(zone);
            return d;
        }
    }
    // The date is taken from the UTC value along with the time, as the two can fall on different
    // days: 00:30 on 2 May at two hours east is 22:30 on 1 May in UTC. `tzid` stays empty, since a
    // Due is either UTC or in a named zone.
    const QDateTime utc = local.toUTC();
    d.date = utc.date();
    d.time = utc.time();
    d.utc = true;
    return d;
}

// Bounds on following a file's zones and a task's repeat rule: real ones
// need a few steps; a file that needs more is skipped rather than followed.
constexpr int kMaxZoneParts = 200;
// A yearly rule starting in 1970 costs 2200 - 1970 = 230 steps, so 173 such rules fit (39790
// steps) and one more goes over.
constexpr int kMaxZoneSteps = 40000; // yearly changes followed, over all rules
constexpr int kMaxZoneDates = 4000;
// Counted, never timed: the same file gives the same tasks on every machine.
constexpr int kMaxSteps = 20000;

// libical fills the unused places of a BY list with ICAL_RECURRENCE_ARRAY_MAX, so a list whose
// first place holds it was not given in the rule.
bool hasParts(const short* by, int size) { return size > 0 && by[0] != ICAL_RECURRENCE_ARRAY_MAX; }

// Why the file's own zones can't be followed in bounded time, if they can't:
// a real zone changes at most a few times a year, by yearly rules on a month
// and a day, or by listed dates. libical would expand any rule from its start.
QString unboundedZone(icalcomponent* calendar)
{
    // Steps and dates add up over all the zones of the file, while `parts` starts again for each
    // zone. Many small zones therefore can't get past the step and date limits together.
    int steps = 0;
    int dates = 0;
    for (icalcomponent* zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        const QString name =
            fromC(icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY)
                      ? icalproperty_get_value_as_string(icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY))
                      : nullptr);
        const QString tooMuch = QStringLiteral("its time zone “%1” changes more often than a real one").arg(name);
        int parts = 0;
        for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); part;
             part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
            if (++parts > kMaxZoneParts)
                return tooMuch;
            // (A property lookup restarts the component's property iteration: read it first.)
            icalproperty* start = icalcomponent_get_first_property(part, ICAL_DTSTART_PROPERTY);
            const int from = start ? icalproperty_get_dtstart(start).year : 0;
            for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); p;
                 p = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
                const icalrecurrencetype rule = icalproperty_get_rrule(p);
                // What remains allowed is a yearly rule in at most one month, with a weekday, a
                // day of the month or a set position. A second month in by_month, or a condition
                // on the hour, minute, second, week or day of the year, refuses the whole file.
                if (rule.freq != ICAL_YEARLY_RECURRENCE || hasParts(rule.by_second, ICAL_BY_SECOND_SIZE)
                    || hasParts(rule.by_minute, ICAL_BY_MINUTE_SIZE) || hasParts(rule.by_hour, ICAL_BY_HOUR_SIZE)
                    || hasParts(rule.by_year_day, ICAL_BY_YEARDAY_SIZE)
                    || hasParts(rule.by_week_no, ICAL_BY_WEEKNO_SIZE)
                    || (hasParts(rule.by_month, ICAL_BY_MONTH_SIZE) && rule.by_month[1] != ICAL_RECURRENCE_ARRAY_MAX))
                    return tooMuch;
                // The years from the rule's start up to 2200, divided by its interval: 1970 with
                // an interval of 1 adds 230, with an interval of 2 it adds 115. A part without
                // DTSTART counts from year 0 and adds 2200. Both std::max calls keep the operands
                // at 1 or more, so the division can't be by zero.
                steps += std::max(1, 2200 - from) / std::max(1, int(rule.interval));
                if (steps > kMaxZoneSteps)
                    return tooMuch;
            }
            for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_RDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(part, ICAL_RDATE_PROPERTY))
                if (++dates > kMaxZoneDates)
                    return tooMuch;
        }
    }
    return {};
}

// Three kinds of time come out of this: one in a named zone (`tzid` set), one in UTC (`utc` set)
// and a floating one (neither). A TZID wins over UTC, so the two are never both set here. Without
// a time of day the Due stands for a whole day.
VTodoFile::Due dueFrom(const icaltimetype& t, icalproperty* p)
{
    VTodoFile::Due d;
    d.date = QDate(t.year, t.month, t.day);
    if (!t.is_date)
        d.time = QTime(t.hour, t.minute, t.second);
    if (p)
        if (icalparameter* z = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            d.tzid = fromC(icalparameter_get_tzid(z));
    d.utc = d.tzid.isEmpty() && !t.is_date && icaltime_is_utc(t);
    return d;
}

// A named zone is not put into the value: libical gets bare clock fields, and putTime() adds the
// TZID as a parameter. Only a UTC time carries a zone, which makes libical write the Z.
icaltimetype icalOf(const VTodoFile::Due& d)
{
    icaltimetype t = icaltime_null_time();
    t.year = d.date.year();
    t.month = d.date.month();
    t.day = d.date.day();
    t.is_date = d.time ? 0 : 1;
    if (d.time) {
        t.hour = d.time->hour();
        t.minute = d.time->minute();
        t.second = d.time->second();
        if (d.utc)
            t.zone = icaltimezone_get_utc_timezone();
    }
    return t;
}

// Wall-clock arithmetic within one date's frame: a weekly task stays at its
// hour across a daylight-saving change.
qint64 wallSeconds(const VTodoFile::Due& d)
{
    // The clock fields are read as if they were UTC, where each day has 86400 seconds. The number
    // is no real moment; only the difference between two of them is of use, as the argument to
    // shifted(). A whole day counts from midnight.
    return QDateTime(d.date, d.time.value_or(QTime(0, 0)), Qt::UTC).toSecsSinceEpoch();
}

// Adds to the clock fields and keeps the zone, so 604800 seconds take Monday 09:00 to the next
// Monday 09:00 even if the clocks change in between. A whole day stays one, and a part of a day in
// the shift is lost: 10 March plus 25 hours is 11 March.
VTodoFile::Due shifted(VTodoFile::Due d, qint64 seconds)
{
    const QDateTime wall = QDateTime(d.date, d.time.value_or(QTime(0, 0)), Qt::UTC).addSecs(seconds);
    d.date = wall.date();
    if (d.time)
        d.time = wall.time();
    return d;
}

qint64 durationSeconds(const icaldurationtype& d)
{
    // Widened to 64 bits before multiplying, so that a large number of weeks doesn't overflow an
    // int. The sign applies to the sum: -P1DT2H is -(86400 + 7200) = -93600.
    const qint64 s = ((qint64(d.weeks) * 7 + d.days) * 24 + d.hours) * 3600 + qint64(d.minutes) * 60 + d.seconds;
    return d.is_neg ? -s : s;
}

// Orders and compares dates by the moment they stand for, so equal moments written in different
// zones get the same key. Whole days use the start of the local day.
qint64 keyOf(const VTodoFile::Due& d, icalcomponent* calendar)
{
    const std::optional<QDateTime> m = VTodoFile::moment(d, calendar);
    return m ? m->toSecsSinceEpoch() : 0;
}

// Writes a date property (DUE, DTSTART) of a task anew, with its zone's name.
icalproperty* putTime(icalcomponent* todo, icalproperty_kind kind, const VTodoFile::Due& at)
{
    // Removes the old property first, so the caller must have read whatever it needs from it. The
    // new one belongs to the task; the pointer returned is only for looking at or adding to it. A
    // whole day gets no TZID, even if `at` holds one.
    removeAll(todo, kind);
    const icaltimetype t = icalOf(at);
    icalproperty* p = kind == ICAL_DUE_PROPERTY ? icalproperty_new_due(t) : icalproperty_new_dtstart(t);
    if (at.time && !at.tzid.isEmpty())
        icalproperty_add_parameter(p, icalparameter_new_tzid(at.tzid.toUtf8().constData()));
    icalcomponent_add_property(todo, p);
    return p;
}

bool completedComponent(icalcomponent* c)
{
    // A cancelled task counts as done, and so does one with a COMPLETED date whatever its STATUS
    // says, since programs don't all write both.
    const icalproperty_status status = icalcomponent_get_status(c);
    return status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED
           || icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) != nullptr;
}

} // namespace

VTodoFile::VTodoFile(icalcomponent* calendar, icalcomponent* todo, const QByteArray& original)
    : calendar_(calendar), todo_(todo), original_(original)
{
    // An alarm's place in this list is its number in movedAlarms_ and removedAlarms_, and
    // patched() counts the alarms of the text in the same order. The list therefore keeps its
    // length when move() removes an alarm; the entry left behind points at freed memory and must
    // not be read.
    for (icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT))
        alarms_.append(a);
}

// The calendar owns the whole tree: the task, its alarms and the zones in addedZones_ are freed
// with it and must not be freed on their own.
VTodoFile::~VTodoFile() { icalcomponent_free(calendar_); }

// Ends in one of three ways: a file, `noTask` for a calendar without a task of its own, or a
// `problem` to report. Until the VTodoFile is built, `root` belongs to this method, so each
// earlier return has to free it.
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
    // libical reads up to a NUL, and a QByteArray made over raw data need not have one after its
    // last byte; this copy brings its own.
    const QByteArray terminated = text + '\0';
    icalcomponent* root = icalparser_parse_string(terminated.constData());
    if (!root) {
        out.problem = QStringLiteral("it is not iCalendar text");
        return out;
    }
    // libical wraps several top-level components in a root of another kind, so a text with two
    // calendars one after the other ends here too.
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        icalcomponent_free(root);
        out.problem = QStringLiteral("it holds no VCALENDAR");
        return out;
    }
    // libical keeps going after a line it can't read and notes the error in the tree. Such a tree
    // may lack something the file says, so one error is enough to turn the file down.
    if (icalcomponent_count_errors(root) > 0) {
        icalcomponent_free(root);
        out.problem = QStringLiteral("libical found errors in it");
        return out;
    }
    icalcomponent* todo = nullptr;
    // A VTODO with a RECURRENCE-ID is one changed occurrence of a series, not the series itself.
    // patched() looks for its task in the text by the same rule; the two have to change together,
    // or an edit would go into the wrong VTODO.
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VTODO_COMPONENT))
        if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            todo = c;
            break;
        }
    if (!todo) {
        icalcomponent_free(root);
        // `problem` stays empty, so that a calendar holding only events, for example, can be told
        // from a broken file.
        out.noTask = true;
        return out;
    }
    if (fromC(icalcomponent_get_uid(todo)).isEmpty()) {
        icalcomponent_free(root);
        out.problem = QStringLiteral("its VTODO has no UID");
        return out;
    }
    // Has to come before the file is built: follow() turns occurrences into moments, and for that
    // libical expands the file's zone rules, which is the work being bounded here.
    if (const QString why = unboundedZone(root); !why.isEmpty()) {
        icalcomponent_free(root);
        out.problem = why;
        return out;
    }
    // From here on the VTodoFile owns `root`. That is why a failed follow() only resets the
    // pointer, where the returns above free the tree themselves.
    out.file.reset(new VTodoFile(root, todo, text));
    if (!out.file->follow()) {
        out.file.reset();
        out.problem = QStringLiteral("its repeat rule can't be followed in a reasonable number of steps");
    }
    return out;
}

// Builds the tree from nothing and leaves the original text empty, so text() later writes all of
// it through libical instead of patching.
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
    // Id128 gives 32 hexadecimal digits without braces or hyphens.
    const QByteArray uid = QUuid::createUuid().toString(QUuid::Id128).toUtf8();
    icalcomponent_add_property(todo, icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(todo, icalproperty_new_created(utcTime(now)));
    icalcomponent_add_property(todo, icalproperty_new_summary(title.toUtf8().constData()));
    icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    std::unique_ptr<VTodoFile> file(new VTodoFile(calendar, todo, {}));
    if (due) {
        const QDateTime local = due->toLocalTime();
        // Midnight stands for "no time of day": 00:00 gives a whole-day task, 00:01 a timed one.
        // Seconds aren't looked at, so 00:00:30 is a whole day as well.
        if (local.time().hour() == 0 && local.time().minute() == 0)
            file->setDue(Due{local.date(), std::nullopt, {}, false});
        else
            file->setDue(localDue(local.date(), local.time()));
    }
    // touch() writes the change stamps and also a SEQUENCE, so the reset to 0 below has to come
    // after it.
    file->touch(now);
    // A new file starts at sequence 0.
    replace(todo, ICAL_SEQUENCE_PROPERTY, icalproperty_new_sequence(0));
    return file;
}

QByteArray VTodoFile::systemZoneName()
{
    // TZ goes before Qt's answer. With TZ=":/etc/localtime" the colon is cut, the link is followed
    // to something like "/usr/share/zoneinfo/Europe/Paris", and "Europe/Paris" is left.
    QByteArray tz = qgetenv("TZ");
    if (tz.startsWith(':'))
        tz = tz.mid(1);
    // A path outside a zoneinfo folder (/etc/localtime) names its target.
    if (tz.startsWith('/') && !tz.contains("zoneinfo/"))
        tz = QFile::encodeName(QFileInfo(QFile::decodeName(tz)).canonicalFilePath());
    const QByteArray name = plainZoneName(tz);
    // Still a path means that it led to no zoneinfo folder, and empty means that TZ was not set or
    // its link leads nowhere. Qt's name for the system zone is used in both cases.
    if (!name.isEmpty() && !name.startsWith('/'))
        return name;
    return plainZoneName(QTimeZone::systemTimeZoneId());
}

QString VTodoFile::uid() const { return fromC(icalcomponent_get_uid(todo_)); }

std::optional<VTodoFile::Due> VTodoFile::stored(const char* property) const
{
    // Only "DUE" and "DTSTART" make sense here: anything other than "DUE" is read as DTSTART.
    const icalproperty_kind kind = qstrcmp(property, "DUE") == 0 ? ICAL_DUE_PROPERTY : ICAL_DTSTART_PROPERTY;
    icalproperty* p = icalcomponent_get_first_property(todo_, kind);
    if (!p)
        return std::nullopt;
    const icaltimetype t = kind == ICAL_DUE_PROPERTY ? icalproperty_get_due(p) : icalproperty_get_dtstart(p);
    // A date that doesn't exist, such as 31 February, is treated as no date at all, so callers
    // never do arithmetic on an invalid QDate.
    if (icaltime_is_null_time(t) || !QDate::isValid(t.year, t.month, t.day))
        return std::nullopt;
    return dueFrom(t, p);
}

// The due date as written for the task itself, before any repeat is counted in; due() gives that
// of the occurrence shown. DUE wins, and DTSTART + DURATION is used only without it: a start at
// 09:00 with PT90M is due at 10:30.
std::optional<VTodoFile::Due> VTodoFile::storedDue() const
{
    if (std::optional<Due> due = stored("DUE"))
        return due;
    const std::optional<Due> start = stored("DTSTART");
    icalproperty* duration = icalcomponent_get_first_property(todo_, ICAL_DURATION_PROPERTY);
    if (!start || !duration)
        return std::nullopt;
    return shifted(*start, durationSeconds(icalproperty_get_duration(duration)));
}

std::optional<VTodoFile::Due> VTodoFile::due() const
{
    const std::optional<Due> master = storedDue();
    if (!current_ || !master)
        return master;
    // `current_` counts from DTSTART where there is one, while the due date may lie later, so the
    // distance travelled is added to the due date. With DTSTART Monday 09:00, DUE Monday 17:00 and
    // the occurrence a week on, the result is the next Monday 17:00. After a change of the dates,
    // follow() must run before this is read again, or `current_` still belongs to the old ones.
    const std::optional<Due> anchor = stored("DTSTART") ? stored("DTSTART") : stored("DUE");
    return shifted(*master, wallSeconds(*current_) - wallSeconds(*anchor));
}

bool VTodoFile::repeats() const
{
    // Listed dates alone make a repeating task too, without any rule.
    return icalcomponent_get_first_property(todo_, ICAL_RRULE_PROPERTY)
           || icalcomponent_get_first_property(todo_, ICAL_RDATE_PROPERTY);
}

// libical's iterator compares bare clock fields, and the anchor is handed to it without its zone,
// so a UTC end has to be put on the anchor's clock. For a task at 09:00 in Paris in June,
// UNTIL=20240610T070000Z becomes 09:00 on 10 June and that day's occurrence still counts; left at
// 07:00 it would be lost. The result is for iterating only and must not be written back.
icalrecurrencetype VTodoFile::ruleOf(icalproperty* rrule, const Due& anchor, icalcomponent* calendar)
{
    icalrecurrencetype rule = icalproperty_get_rrule(rrule);
    const icaltimetype until = rule.until;
    if (anchor.time && !anchor.utc && !icaltime_is_null_time(until) && !until.is_date && icaltime_is_utc(until)) {
        const QDateTime at(QDate(until.year, until.month, until.day), QTime(until.hour, until.minute, until.second),
                           Qt::UTC);
        const QDateTime there = inZone(at, anchor, calendar);
        rule.until = wallTime(there.date(), there.time());
    }
    return rule;
}

// Goes through the occurrences in order of time by merging two sorted sources, the rule and the
// listed dates, and leaves out the excluded ones. `visit` gets each with whether it was already
// done, and stops the walk by returning false. The method itself returns false only when the
// bounds don't allow the rule to be followed.
bool VTodoFile::expand(icalcomponent* calendar, icalcomponent* todo, const Due& anchor,
                       const std::function<bool(const Due& at, bool done)>& visit)
{
    // One counter for everything below: exclusions, listed dates, changed occurrences and steps of
    // the merge all draw on the same kMaxSteps.
    int steps = 0;
    auto tooLong = [&] { return ++steps > kMaxSteps; };
    auto key = [&](const Due& d) { return keyOf(d, calendar); };
    // A date seen in the anchor's frame: by day for whole days, else its time there.
    auto inFrame = [&](const Due& d) {
        // Starts as a copy of the anchor, so a date without a time takes the anchor's time of day:
        // an RDATE of 5 May for a task at 09:00 means 5 May 09:00. A time in another zone is
        // turned into the anchor's.
        Due out = anchor;
        out.date = d.date;
        if (anchor.time && d.time) {
            if (d.tzid == anchor.tzid && d.utc == anchor.utc) {
                out.time = d.time;
            } else if (const std::optional<QDateTime> m = moment(d, calendar)) {
                const QDateTime there = inZone(*m, anchor, calendar);
                out.date = there.date();
                out.time = there.time();
            }
        }
        return out;
    };
    const bool byDay = !anchor.time;

    QSet<qint64> excluded;
    QSet<QDate> excludedDays;
    for (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(todo, ICAL_EXDATE_PROPERTY)) {
        if (tooLong())
            return false;
        const Due e = dueFrom(icalproperty_get_exdate(p), p);
        // An exclusion without a time takes out whatever falls on that day; one with a time takes
        // out only the occurrence at that very moment.
        if (byDay || !e.time)
            excludedDays.insert(e.date);
        else
            excluded.insert(key(inFrame(e)));
    }
    // The anchor is always the first occurrence; RDATEs add more. Listed ones
    // before it are behind the task: it moves on past each one completed.
    const qint64 first = key(anchor);
    // The map sorts by moment, and emplace() keeps the entry that is already there, so a date
    // listed twice appears once.
    std::map<qint64, Due> listed{{first, anchor}};
    for (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(todo, ICAL_RDATE_PROPERTY)) {
        if (tooLong())
            return false;
        const icaldatetimeperiodtype r = icalproperty_get_rdate(p);
        // An RDATE may be a period instead of a time; only its start matters here.
        const icaltimetype t = icaltime_is_null_time(r.time) ? r.period.start : r.time;
        if (icaltime_is_null_time(t) || !QDate::isValid(t.year, t.month, t.day))
            continue;
        const Due d = inFrame(dueFrom(t, p));
        if (key(d) > first)
            listed.emplace(key(d), d);
    }
    // Occurrences other programs changed: done ones are passed over.
    QHash<qint64, bool> overridden;
    QHash<QDate, bool> overriddenDays;
    const QByteArray uid(icalcomponent_get_uid(todo));
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
        // Only the other VTODOs with the same UID and a RECURRENCE-ID are changed occurrences of
        // this task. The RECURRENCE-ID names the moment the rule gave, not the one the occurrence
        // was moved to, so it can be compared with the keys below.
        icalproperty* p = c == todo ? nullptr : icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!p || uid != icalcomponent_get_uid(c))
            continue;
        if (tooLong())
            return false;
        const Due r = dueFrom(icalproperty_get_recurrenceid(p), p);
        if (byDay || !r.time)
            overriddenDays.insert(r.date, completedComponent(c));
        else
            overridden.insert(key(inFrame(r)), completedComponent(c));
    }

    icalrecur_iterator* rule = nullptr;
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_RRULE_PROPERTY)) {
        // Read through ruleOf(), so that the end of the rule is on the same clock as the anchor
        // given to the iterator.
        const icalrecurrencetype r = ruleOf(p, anchor, calendar);
        // libical looks for a match of a rule finer than a day one step at a
        // time inside one call; with more conditions that call may not end.
        const bool fine = r.freq == ICAL_SECONDLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE
                          || r.freq == ICAL_HOURLY_RECURRENCE;
        if (fine
            && (hasParts(r.by_second, ICAL_BY_SECOND_SIZE) || hasParts(r.by_minute, ICAL_BY_MINUTE_SIZE)
                || hasParts(r.by_hour, ICAL_BY_HOUR_SIZE) || hasParts(r.by_day, ICAL_BY_DAY_SIZE)
                || hasParts(r.by_month_day, ICAL_BY_MONTHDAY_SIZE) || hasParts(r.by_year_day, ICAL_BY_YEARDAY_SIZE)
                || hasParts(r.by_week_no, ICAL_BY_WEEKNO_SIZE) || hasParts(r.by_month, ICAL_BY_MONTH_SIZE)
                || hasParts(r.by_set_pos, ICAL_BY_SETPOS_SIZE)))
            return false;
        if (r.freq != ICAL_NO_RECURRENCE)
            rule = icalrecur_iterator_new(r, icalOf(anchor));
    }
    // Frees the iterator as soon as it runs out and sets it to null, so that further calls give
    // nothing and the free after the loop isn't done twice. Each occurrence copies the anchor and
    // takes only the date and, for a timed task, the time from libical, which keeps the zone.
    auto nextOfRule = [&]() -> std::optional<Due> {
        if (!rule)
            return std::nullopt;
        const icaltimetype t = icalrecur_iterator_next(rule);
        if (icaltime_is_null_time(t) || !QDate::isValid(t.year, t.month, t.day)) {
            icalrecur_iterator_free(rule);
            rule = nullptr;
            return std::nullopt;
        }
        Due d = anchor;
        d.date = QDate(t.year, t.month, t.day);
        if (d.time)
            d.time = QTime(t.hour, t.minute, t.second);
        return d;
    };

    bool followed = true;
    std::optional<Due> fromRule = nextOfRule();
    qint64 ruleKey = fromRule ? key(*fromRule) : 0;
    auto fromList = listed.cbegin();
    std::optional<qint64> last;
    // For a weekly task starting on 1 May with 3 May listed, the rule gives 1, 8, 15 and the list
    // holds 1 and 3. The rule's 1 is taken first, the list's 1 is dropped as a repeat, then come 3
    // from the list and 8 from the rule.
    while (fromRule || fromList != listed.cend()) {
        // Each candidate counts, those passed over as well. An endless rule whose occurrences are
        // all excluded or done therefore ends here instead of running on.
        if (tooLong()) {
            followed = false;
            break;
        }
        Due at;
        qint64 k = 0;
        if (fromRule && (fromList == listed.cend() || ruleKey <= fromList->first)) {
            at = *fromRule;
            k = ruleKey;
            // The next occurrence of the rule is fetched at once, because the comparison above
            // needs both sources to have their next candidate ready.
            fromRule = nextOfRule();
            ruleKey = fromRule ? key(*fromRule) : 0;
        } else {
            at = fromList->second;
            k = fromList->first;
            ++fromList;
        }
        if (last && k <= *last)
            continue; // listed and ruled alike
        last = k;
        if (excluded.contains(k) || excludedDays.contains(at.date))
            continue;
        // A change recorded for the exact moment goes before one recorded for the whole day; an
        // occurrence without either is open.
        const bool done = byDay || !at.time ? overriddenDays.value(at.date, false)
                                            : overridden.value(k, overriddenDays.value(at.date, false));
        if (!visit(at, done))
            break;
    }
    if (rule)
        icalrecur_iterator_free(rule);
    // Stopping because `visit` had enough still counts as followed, so false means only that the
    // steps ran out.
    return followed;
}

// Finds the occurrence the task now stands for: the first not excluded and not done. Everything
// that changes the dates or the rule has to call it again, since due(), isDone() and
// completedCopy() read `current_` or `finished_`. A task that doesn't repeat, or has no date to
// repeat from, leaves both unset.
bool VTodoFile::follow()
{
    current_.reset();
    finished_ = false;
    if (!repeats())
        return true;
    const std::optional<Due> anchor = stored("DTSTART") ? stored("DTSTART") : stored("DUE");
    if (!anchor)
        return true;
    const bool followed = expand(calendar_, todo_, *anchor, [this](const Due& at, bool done) {
        if (done)
            return true;
        current_ = at;
        return false;
    });
    if (!followed)
        return false;
    // The whole series was followed and nothing open is left, so the task is done although its own
    // STATUS may not say so.
    finished_ = !current_;
    return true;
}

// Turns a written date into a real moment in local time. `calendar` may be null; the zones a file
// defines are then not looked at.
std::optional<QDateTime> VTodoFile::moment(const Due& due, icalcomponent* calendar)
{
    if (!due.time)
        return due.date.startOfDay();
    if (due.utc)
        return QDateTime(due.date, *due.time, Qt::UTC).toLocalTime();
    // The file's own definition goes first, then Qt's zone data, then libical's. inZone() uses the
    // same order; it must, or a time taken to a zone and back could come out different.
    if (!due.tzid.isEmpty()) {
        const QByteArray tzid = due.tzid.toUtf8();
        if (icaltimezone* own = icalZone(calendar, tzid, false))
            return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wallTime(due.date, *due.time), own));
        if (const std::optional<QTimeZone> zone = qtZone(tzid))
            return QDateTime(due.date, *due.time, *zone).toLocalTime();
        // This is a static method that needs no parsed file, so libical may not be set up yet.
        // When it can't be loaded, the time is read as a local one below.
        if (icaltimezone* builtin = setUpLibical() ? icalZone(nullptr, tzid, true) : nullptr)
            return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wallTime(due.date, *due.time), builtin));
    }
    // Floating, or a zone nobody can tell: the same wall time here.
    return ReminderCalendar::wallTime(due.date, *due.time);
}

// The way back from moment(): the date and time a clock shows at `at` in the zone of `due`.
// Callers should use only date() and time() of the result, as noted at the last branch for libical
// zones.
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
            // The fields are those of the task's zone, but the QDateTime is made as a local one.
            // It is therefore not the same moment as `at`, and comparing it or converting it
            // further would give a wrong time.
            return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
        }
    }
    return at.toLocalTime();
}

void VTodoFile::setTime(const char* property, const std::optional<Due>& at)
{
    const icalproperty_kind kind = qstrcmp(property, "DUE") == 0 ? ICAL_DUE_PROPERTY : ICAL_DTSTART_PROPERTY;
    // The name is marked even if the property is only taken away: patched() then leaves out the
    // old line, and serialized() finds nothing to put in its place.
    changed(property);
    removeAll(todo_, kind);
    if (!at)
        return;
    putTime(todo_, kind, *at);
    if (!at->time || at->tzid.isEmpty())
        return;
    // A TZID wants its VTIMEZONE in the file; add one when it has none.
    const QByteArray tzid = at->tzid.toUtf8();
    // A zone that can't be defined leaves the file without a VTIMEZONE, and the time keeps its
    // TZID all the same.
    if (!icalcomponent_get_timezone(calendar_, tzid.constData()))
        if (icalcomponent* definition = zoneDefinition(tzid)) {
            // Before the task, as readers such as Python's icalendar need it when they reach the task.
            icalcomponent_remove_component(calendar_, todo_);
            icalcomponent_add_component(calendar_, definition);
            icalcomponent_add_component(calendar_, todo_);
            addedZones_.append(definition);
        }
}

// Start and due date move by the same wall-clock distance, so the time between them stays. A
// property the task doesn't have is not created.
void VTodoFile::shift(const Due& from, const Due& to)
{
    const qint64 seconds = wallSeconds(to) - wallSeconds(from);
    if (const std::optional<Due> start = stored("DTSTART"))
        setTime("DTSTART", shifted(*start, seconds));
    if (const std::optional<Due> due = stored("DUE"))
        setDue(shifted(*due, seconds));
}

void VTodoFile::adjustCount(const Due& anchor, const Due& newStart)
{
    // A COUNT counts from DTSTART: moving the start on takes off the occurrences left behind.
    icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_RRULE_PROPERTY);
    if (!p)
        return;
    icalrecurrencetype rule = ruleOf(p, anchor, calendar_);
    if (rule.count <= 0)
        return;
    // Kept apart from `rule`, whose UNTIL may have been put on the task's clock. Only the count is
    // changed in what is written back, so UNTIL stays as the file had it.
    const icalrecurrencetype written = icalproperty_get_rrule(p);
    icalrecur_iterator* it = icalrecur_iterator_new(rule, icalOf(anchor));
    if (!it)
        return;
    const qint64 until = keyOf(newStart, calendar_);
    int behind = 0;
    for (int step = 0; step < kMaxSteps; ++step) {
        const icaltimetype t = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(t))
            break;
        Due d = anchor;
        d.date = QDate(t.year, t.month, t.day);
        if (d.time)
            d.time = QTime(t.hour, t.minute, t.second);
        if (keyOf(d, calendar_) >= until)
            break;
        // Counts what the rule gives, excluded dates included, because COUNT covers those too.
        ++behind;
    }
    icalrecur_iterator_free(it);
    icalrecurrencetype next = written;
    // A weekly rule with COUNT=5 from 1 May whose start moves to 8 May has one occurrence behind
    // it and becomes COUNT=4. It never goes below 1, since in iCalendar a rule's start is itself
    // an occurrence.
    next.count = std::max(1, rule.count - behind);
    icalproperty_set_rrule(p, next);
    changed("RRULE");
}

// Only alarms at a fixed moment need this; relative ones follow the dates on their own. `seconds`
// is real elapsed time between two moments, not a wall-clock difference. The alarm's number is
// noted so that patched() rewrites its TRIGGER line and leaves the rest of the alarm alone.
void VTodoFile::moveAlarms(qint64 seconds)
{
    for (icalproperty* trigger : absoluteTriggers(todo_)) {
        icaltriggertype t = icalproperty_get_trigger(trigger);
        t.time = utcTime(triggerMoment(trigger).addSecs(seconds));
        icalproperty_set_trigger(trigger, t);
        movedAlarms_.insert(int(alarms_.indexOf(icalproperty_get_parent(trigger))));
    }
}

// Makes a calendar of its own for the occurrence being completed, working on a clone so that this
// file stays as it is. It reads `current_` and the stored dates, so setDone() has to call it
// before it moves the series on.
QByteArray VTodoFile::completedCopy(const QDateTime& now) const
{
    icalcomponent* calendar = icalcomponent_new_clone(calendar_);
    icalcomponent* todo = nullptr;
    QList<icalcomponent*> others;
    // The other VTODOs are gathered first and removed afterwards, as removing one during the walk
    // would upset libical's iteration.
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
        if (!todo && !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            todo = c;
        else
            others.append(c);
    }
    for (icalcomponent* c : others) {
        icalcomponent_remove_component(calendar, c);
        icalcomponent_free(c);
    }
    // A new UID, since the copy is a task of its own: with the old one, two files would claim to
    // be the same task.
    const QByteArray uid = QUuid::createUuid().toString(QUuid::Id128).toUtf8();
    icalcomponent_set_uid(todo, uid.constData());
    for (const icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY})
        removeAll(todo, kind);
    // Its alarms were for the occurrence now done.
    while (icalcomponent* alarm = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(todo, alarm);
        icalcomponent_free(alarm);
    }
    // The occurrence's own dates.
    const std::optional<Due> anchor = stored("DTSTART") ? stored("DTSTART") : stored("DUE");
    // The distance from the series' start to the occurrence shown, applied to both dates. A series
    // from 1 May shown at its 15 May occurrence gives 1209600 seconds, so the copy is dated 15
    // May.
    const qint64 seconds = current_ && anchor ? wallSeconds(*current_) - wallSeconds(*anchor) : 0;
    if (const std::optional<Due> start = stored("DTSTART"))
        putTime(todo, ICAL_DTSTART_PROPERTY, shifted(*start, seconds));
    if (const std::optional<Due> due = stored("DUE"))
        putTime(todo, ICAL_DUE_PROPERTY, shifted(*due, seconds));
    replace(todo, ICAL_STATUS_PROPERTY, icalproperty_new_status(ICAL_STATUS_COMPLETED));
    replace(todo, ICAL_COMPLETED_PROPERTY, icalproperty_new_completed(utcTime(now)));
    replace(todo, ICAL_PERCENTCOMPLETE_PROPERTY, icalproperty_new_percentcomplete(100));
    replace(todo, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    replace(todo, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
    replace(todo, ICAL_SEQUENCE_PROPERTY, icalproperty_new_sequence(0));
    char* s = icalcomponent_as_ical_string_r(calendar);
    const QByteArray out(s);
    icalmemory_free_buffer(s);
    icalcomponent_free(calendar);
    return joinedCategories(out);
}

RItem VTodoFile::item(const QString& listID) const
{
    RItem r;
    r.id = uid();
    r.title = fromC(icalcomponent_get_summary(todo_));
    r.notes = fromC(icalcomponent_get_description(todo_));
    // Taken from due(), so a repeating task shows the date of its current occurrence and not the
    // one its series was written with.
    if (const std::optional<Due> d = due()) {
        r.due = moment(*d, calendar_);
        r.hasTime = d->time.has_value();
    }
    r.done = isDone();
    // A series that is done no longer counts as repeating for the list.
    r.repeats = repeats() && !r.done;
    r.listID = listID;
    if (icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_PRIORITY_PROPERTY)) {
        const int priority = icalproperty_get_priority(p);
        // iCalendar allows 0 to 9, where 0 means no priority; a value outside that is shown as
        // none.
        r.priority = priority >= 0 && priority <= 9 ? priority : 0;
    }
    return r;
}

// Reads only what the file states. A series that is done because none of its occurrences is left
// open may have no COMPLETED, and then there is no date to give.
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

bool VTodoFile::isDone() const { return completedComponent(todo_) || finished_; }

// Completing one occurrence of a series moves the series on to the next one and returns the text
// of a separate, completed task for the caller to save. All other cases change the STATUS of the
// task itself and return nothing. For a weekly task from 1 May with COUNT=3, the copy is dated 1
// May and the series goes on from 8 May with COUNT=2.
std::optional<QByteArray> VTodoFile::setDone(bool done, const QDateTime& now, bool wholeSeries)
{
    if (done && !wholeSeries && current_ && !isDone()) {
        const Due anchor = *(stored("DTSTART") ? stored("DTSTART") : stored("DUE"));
        const qint64 from = keyOf(*current_, calendar_);
        std::optional<Due> next;
        // Looks for the first open occurrence after the one shown. Those at or before it are
        // passed over, and so are later ones already done, so the series can jump by more than one
        // step.
        const bool followed = expand(calendar_, todo_, anchor, [&](const Due& at, bool doneAlready) {
            if (doneAlready || keyOf(at, calendar_) <= from)
                return true;
            next = at;
            return false;
        });
        // Without a next occurrence this was the last one, and the task as a whole is marked
        // completed below.
        if (followed && next) {
            // The copy and the old due moment are taken while the file still stands at the old
            // occurrence; after shift() both would describe the next one.
            const QByteArray copy = completedCopy(now);
            const std::optional<Due> oldDue = due();
            const std::optional<QDateTime> oldMoment = oldDue ? moment(*oldDue, calendar_) : std::nullopt;
            adjustCount(anchor, *next);
            // The shift starts from the anchor, not from the occurrence shown, because it is the
            // series' own start that has to land on the next occurrence.
            shift(anchor, *next);
            follow();
            // The next occurrence starts open, whatever the last one reached.
            changed("STATUS");
            changed("COMPLETED");
            changed("PERCENT-COMPLETE");
            replace(todo_, ICAL_STATUS_PROPERTY, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
            removeAll(todo_, ICAL_COMPLETED_PROPERTY);
            removeAll(todo_, ICAL_PERCENTCOMPLETE_PROPERTY);
            const std::optional<Due> newDue = due();
            const std::optional<QDateTime> newMoment = newDue ? moment(*newDue, calendar_) : std::nullopt;
            // Computed from the two real moments, so an alarm keeps its distance to the due date
            // even when the clocks change between the two occurrences.
            if (oldMoment && newMoment)
                moveAlarms(oldMoment->secsTo(*newMoment));
            return copy;
        }
    }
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
    return std::nullopt;
}

void VTodoFile::move(const std::optional<QDateTime>& to, bool keepTime)
{
    // Read before anything is changed: the old due date decides the zone and the kind of the new
    // one, and its moment is what the alarms are moved against.
    const std::optional<Due> old = due();
    const std::optional<QDateTime> oldMoment = old ? moment(*old, calendar_) : std::nullopt;
    if (!to) {
        setDue(std::nullopt);
        // Without a DUE, DTSTART + DURATION would still be a due date.
        if (icalcomponent_get_first_property(todo_, ICAL_DURATION_PROPERTY)) {
            changed("DURATION");
            removeAll(todo_, ICAL_DURATION_PROPERTY);
        }
        // Alarms at a fixed moment belonged to the due date; relative ones wait for a new one.
        for (icalproperty* trigger : absoluteTriggers(todo_)) {
            icalcomponent* alarm = icalproperty_get_parent(trigger);
            removedAlarms_.insert(int(alarms_.indexOf(alarm)));
            icalcomponent_remove_component(todo_, alarm);
            icalcomponent_free(alarm);
        }
        // The due date may have been what the task repeated from, so the occurrence is worked out
        // again.
        follow();
        return;
    }
    const bool timed = old && old->time;
    Due next;
    if (timed && keepTime && oldMoment) {
        // The picked day at the time of day the person sees, in the task's own zone.
        const QDateTime seen = oldMoment->toLocalTime();
        // A task at 09:00 in New York is seen at 15:00 in Berlin. Picking 10 May gives 10 May
        // 15:00 in Berlin, which inZone() turns back into 10 May 09:00 in New York, so the file
        // keeps its own zone.
        const QDateTime local =
            ReminderCalendar::wallTime(to->toLocalTime().date(), QTime(seen.time().hour(), seen.time().minute()));
        const QDateTime there = inZone(local, *old, calendar_);
        next = *old;
        next.date = there.date();
        next.time = QTime(there.time().hour(), there.time().minute());
    } else if (timed) {
        // Read in the task's own zone, so an undo gives back the same moment.
        next = *old;
        const QDateTime there = inZone(*to, *old, calendar_);
        next.date = there.date();
        next.time = QTime(there.time().hour(), there.time().minute());
    } else {
        const QDateTime local = to->toLocalTime();
        // The task had no time of day so far. It stays a whole-day task if the time is to be kept
        // or the new moment is midnight; otherwise it gets a time in the system's zone, or in UTC
        // where localDue() can't name that.
        if (keepTime || (local.time().hour() == 0 && local.time().minute() == 0))
            next = Due{local.date(), std::nullopt, {}, false};
        else
            next = localDue(local.date(), local.time());
    }
    // The task as written moves so that the occurrence shown lands on `next`
    // (a repeating task's later ones follow from there).
    const std::optional<Due> start = stored("DTSTART");
    const std::optional<Due> ownDue = stored("DUE");
    const std::optional<Due> master = storedDue();
    const bool sameKind = master && bool(master->time) == bool(next.time);
    // Between two timed or two whole-day dates the shift is the full wall-clock difference: 3 May
    // 09:00 to 5 May 14:00 is 190800 seconds. When a whole day becomes timed or the other way
    // round, only the days count: 3 May to 5 May is 172800, and DTSTART keeps its time of day.
    const qint64 seconds = !master    ? 0
                           : sameKind ? wallSeconds(next) - wallSeconds(*master)
                                      : qint64(master->date.daysTo(next.date)) * 86400;
    if (start && master && ownDue) {
        // DTSTART moves along, so it never ends up after DUE and a rule follows.
        setTime("DTSTART", shifted(*start, seconds));
        setDue(sameKind ? shifted(*ownDue, seconds) : next);
    } else if (start && master) {
        // Due is DTSTART + DURATION: the start moves and the duration stays.
        setTime("DTSTART", shifted(*start, seconds));
    } else {
        // Reached when there is no DTSTART, or one that gives no due date. In the second case the
        // start stays where it is and only a DUE is added.
        setDue(next);
    }
    // The dates just written are the new base, so the occurrence has to be found again before
    // due() is asked for the distance the alarms must travel. A task that had no due date before
    // leaves its alarms alone.
    follow();
    const std::optional<Due> now = due();
    const std::optional<QDateTime> newMoment = now ? moment(*now, calendar_) : std::nullopt;
    if (oldMoment && newMoment)
        moveAlarms(oldMoment->secsTo(*newMoment));
}

int VTodoFile::sequence() const
{
    icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_SEQUENCE_PROPERTY);
    return p ? icalproperty_get_sequence(p) : 0;
}

// Marks the task as changed at `now`. `after` is a sequence number the new one must be higher
// than, for when another version of the task is already known: a file at 4 with `after` 2 goes to
// 5, with `after` 7 it goes to 8.
void VTodoFile::touch(const QDateTime& now, int after)
{
    changed("LAST-MODIFIED");
    changed("DTSTAMP");
    changed("SEQUENCE");
    replace(todo_, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(utcTime(now)));
    replace(todo_, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(utcTime(now)));
    int next = 0;
    // A task without a SEQUENCE starts from 0 here instead of 1, so only `after` can make its
    // first number higher.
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

// Gives the moments still to ring, sorted, leaving out those already acknowledged. Whether the
// task is done isn't looked at here.
QList<QDateTime> VTodoFile::alarmMoments() const
{
    // A peer's marks on the task itself (Thunderbird's): alarms up to the last
    // acknowledgement have rung, and a snooze rings again later.
    std::optional<QDateTime> lastAck;
    std::optional<QDateTime> snooze;
    for (icalproperty* p = icalcomponent_get_first_property(todo_, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(todo_, ICAL_X_PROPERTY)) {
        const QByteArray name(icalproperty_get_x_name(p) ? icalproperty_get_x_name(p) : "");
        const char* value = icalproperty_get_value_as_string(p);
        if (!value || (name != "X-MOZ-LASTACK" && name != "X-MOZ-SNOOZE-TIME"))
            continue;
        const icaltimetype t = icaltime_from_string(value);
        if (icaltime_is_null_time(t))
            continue;
        const QDateTime at = icaltime_is_utc(t) ? fromUtcTime(t)
                                                : ReminderCalendar::wallTime(QDate(t.year, t.month, t.day),
                                                                             QTime(t.hour, t.minute, t.second));
        (name == "X-MOZ-LASTACK" ? lastAck : snooze) = at;
    }
    const std::optional<Due> dueDate = due();
    const std::optional<QDateTime> dueAt = dueDate ? moment(*dueDate, calendar_) : std::nullopt;
    // A relative trigger counts from the start unless it says END. A task without DTSTART has only
    // its due date to count from, so that takes the start's place.
    std::optional<QDateTime> startAt = dueAt;
    // For a repeating task the start is that of the occurrence shown. `current_` is measured from
    // DTSTART when there is one, so it can be used directly.
    if (const std::optional<Due> start = stored("DTSTART"))
        startAt = moment(current_ ? *current_ : *start, calendar_);

    QList<QDateTime> out;
    for (icalcomponent* a = icalcomponent_get_first_component(todo_, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo_, ICAL_VALARM_COMPONENT)) {
        icalproperty* trigger = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        std::optional<QDateTime> at;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        if (!icaltime_is_null_time(t.time)) {
            at = triggerMoment(trigger);
        } else {
            icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            const bool fromEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
            const std::optional<QDateTime> base = fromEnd ? dueAt : startAt;
            if (base)
                at = base->addSecs(icaldurationtype_as_int(t.duration));
        }
        if (!at)
            continue;
        if (icalproperty* ack = icalcomponent_get_first_property(a, ICAL_ACKNOWLEDGED_PROPERTY)) {
            const icaltimetype when = icalproperty_get_acknowledged(ack);
            // An acknowledgement at or after the alarm's moment covers it. An earlier one, left
            // from a previous occurrence for example, does not.
            if (!icaltime_is_null_time(when) && fromUtcTime(when) >= *at)
                continue;
        }
        if (lastAck && *lastAck >= *at)
            continue;
        out.append(*at);
    }
    // A snooze counts only if it is later than the last acknowledgement: acknowledged at 09:00 and
    // snoozed to 09:10, it rings at 09:10; acknowledged again at 09:10 or later, it is over.
    if (snooze && (!lastAck || *snooze > *lastAck))
        out.append(*snooze);
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray VTodoFile::text() const
{
    // A file that was read is patched, so that what wasn't changed keeps its bytes. An empty patch
    // means the text couldn't be matched to the tree, and then, as for a new file, libical writes
    // everything.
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

// libical splits a CATEGORIES line with several values into one line for each; some readers take
// only one of them. This joins them again: "CATEGORIES:Home" and "CATEGORIES:Work" in one
// component become "CATEGORIES:Home,Work" at the place of the first. Lines with parameters are
// left as they are.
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
            // -1 says that this component has no CATEGORIES line yet. Each BEGIN gets its own
            // entry, so an alarm's categories never end up in the task's.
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
        // The first piece may take 75 octets; later ones only 74, because the space that marks a
        // continuation counts too.
        while (line.size() > (firstPart ? 75 : 74)) {
            qsizetype cut = firstPart ? 75 : 74;
            // Bytes of the form 10xxxxxx continue a character. If a two-byte character sits at
            // offsets 74 and 75, the cut at 75 would split it, so it moves back to 74 and the
            // character goes whole into the next piece.
            while (cut > 1 && (uchar(line[cut]) & 0xC0) == 0x80)
                --cut;
            out += line.left(cut) + eol + ' ';
            line = line.mid(cut);
            firstPart = false;
        }
        out += line;
        // A text that ended with a line end leaves an empty last piece after the split, so the
        // result ends the same way as the input did.
        if (i + 1 < lines.size())
            out += eol;
    }
    return out;
}

namespace {

// libical's text for a component or property, in the line ends of the file.
QByteArray icalText(char* s, bool crlf)
{
    // Takes over the buffer, which libical's _r functions leave to the caller, and frees it once
    // copied.
    QByteArray out(s);
    icalmemory_free_buffer(s);
    // Brought to plain newlines first, so that the replacement below can't double a carriage
    // return that was already there.
    out.replace("\r\n", "\n");
    if (crlf)
        out.replace("\n", "\r\n");
    return out;
}

} // namespace

// All properties of that name the task now has, as text, or nothing if none is left. patched()
// puts this in place of the old lines.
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

// Walks the original text once and copies it as it stands, replacing only the lines of properties
// named in changed_, the triggers of moved alarms and the alarms removed. Everything else, such as
// another program's own properties and line folding, stays byte for byte.
QByteArray VTodoFile::patched() const
{
    const QList<TextLine> lines = textLines(original_);
    const bool crlf = original_.contains("\r\n");
    // Find the task libical read: the first VTODO of the calendar without a RECURRENCE-ID.
    qsizetype main = -1;
    int alarmsInMain = 0;
    {
        // BEGIN and END set the depth: the calendar is 1, its components 2, and an alarm in a task
        // 3. A RECURRENCE-ID may come anywhere in a VTODO, so a candidate is accepted only at its
        // END.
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
    // The first old line of a name is where all its new lines go; further old lines of that name
    // write nothing and so disappear.
    auto writeChanged = [&](const QByteArray& name) {
        if (!written.contains(name)) {
            written.insert(name);
            out += serialized(name);
        }
    };
    // Properties we set that the task did not have go after its own ones.
    auto writeRest = [&] {
        // A property that was set on a task without one has no old line to replace, so it is
        // written from this list. A name newly passed to changed() has to be added here too, or
        // its property would be missing from the saved file whenever the task didn't have it
        // before.
        for (const char* name : {"DTSTAMP", "LAST-MODIFIED", "SEQUENCE", "STATUS", "COMPLETED", "PERCENT-COMPLETE",
                                 "DTSTART", "DUE", "RRULE", "DURATION"})
            if (changed_.contains(name))
                writeChanged(name);
    };
    int depth = 0;
    bool inMain = false;
    bool restWritten = false;
    int alarm = -1;
    bool skipping = false; // inside a removed alarm
    bool inMovedAlarm = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        const QByteArray raw = original_.mid(l.begin, l.end - l.begin);
        if (i == main) {
            // In front of the task's BEGIN line, so that a reader meets the zone before the TZID
            // that names it.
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
                // The task's own properties have to come before its first inner component, so the
                // new ones are written here, or at the task's END if it has no inner component.
                if (!restWritten) {
                    writeRest();
                    restWritten = true;
                }
                if (l.value == "VALARM") {
                    ++alarm;
                    // Decided before the BEGIN line is written, so a removed alarm loses that line
                    // too. Its END line is dropped as well, because `skipping` is cleared only
                    // after that line has been handled.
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
        // Depth 2 keeps this to the task's own lines: a property of the same name inside an alarm
        // is copied unchanged.
        if (inMain && depth == 2 && changed_.contains(l.name)) {
            writeChanged(l.name);
            continue;
        }
        if (inMovedAlarm && depth == 3 && l.name == "TRIGGER") {
            // `alarm` counts in the order of alarms_, and a removed alarm never gets here because
            // its lines are skipped above, so the entry read is still alive.
            if (icalproperty* p = icalcomponent_get_first_property(alarms_[alarm], ICAL_TRIGGER_PROPERTY))
                out += icalText(icalproperty_as_ical_string_r(p), crlf);
            continue;
        }
        out += raw;
    }
    return out;
}

} // namespace kestrin
