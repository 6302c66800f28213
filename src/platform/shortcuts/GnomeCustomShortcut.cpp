// GNOME's custom keyboard shortcut for captures, through `gsettings`.
#include "platform/shortcuts/GnomeCustomShortcut.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace kestrin {

namespace {

// The limit holds for one gsettings call, and the wait blocks the caller. An install makes several
// calls in a row, so slow answers add up.
constexpr int kTimeLimitMs = 10000;

// One character outside this set, such as a space, a quote or `$`, makes captureCommand quote the
// whole word.
bool shellSafe(QChar c) { return c.isLetterOrNumber() || QStringLiteral("/._-+,:@%=").contains(c); }

// Keys in GNOME's form taken apart: the modifiers by their one name each, in
// a fixed order, and the key.
struct Keys {
    // Known modifiers come in the order of the table in parseKeys, then unknown ones sorted, so
    // two lists can be compared with ==.
    QStringList modifiers;
    QString key;
};

Keys parseKeys(const QString& text)
{
    // The order of the rows is the order modifiers are shown in. Spellings are lower case because
    // names are lowered before the lookup.
    static const QList<std::pair<QStringList, QString>> names{
        {{QStringLiteral("control"), QStringLiteral("ctrl"), QStringLiteral("primary"), QStringLiteral("ctl")},
         QStringLiteral("Ctrl")},
        {{QStringLiteral("alt"), QStringLiteral("mod1")}, QStringLiteral("Alt")},
        {{QStringLiteral("shift")}, QStringLiteral("Shift")},
        {{QStringLiteral("super"), QStringLiteral("mod4")}, QStringLiteral("Super")},
        {{QStringLiteral("meta")}, QStringLiteral("Meta")},
        {{QStringLiteral("hyper")}, QStringLiteral("Hyper")},
    };
    Keys keys;
    QString rest = text.trimmed();
    // A set, so two spellings of one modifier, as in "<Ctrl><Primary>s", count once.
    QSet<QString> found;
    // Peels one "<...>" per round: "<Primary><Shift>s" leaves Ctrl and Shift in `found` and "s" in
    // `rest`. A "<" that is never closed stays in the key.
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        if (close < 0)
            break;
        const QString name = rest.mid(1, close - 1).toLower();
        rest = rest.mid(close + 1);
        bool known = false;
        for (const auto& [spellings, shown] : names)
            if (spellings.contains(name)) {
                found.insert(shown);
                known = true;
            }
        // An unknown modifier is kept, in lower case, so that keys with it don't compare equal to
        // keys without it.
        if (!known)
            found.insert(name);
    }
    // remove() both tests and takes out, so only unknown modifiers are left in `found` afterwards.
    for (const auto& entry : names)
        if (found.remove(entry.second))
            keys.modifiers.append(entry.second);
    QStringList others(found.cbegin(), found.cend());
    // A QSet has no fixed order; without the sort, equal keys could give different lists.
    others.sort();
    keys.modifiers += others;
    // A single letter is raised ("s" to "S"); of a longer name only the first letter changes,
    // "print" to "Print".
    keys.key = rest.size() == 1 ? rest.toUpper() : rest;
    if (!keys.key.isEmpty() && rest.size() > 1)
        keys.key[0] = keys.key[0].toUpper();
    return keys;
}

} // namespace

GnomeCustomShortcut::GnomeCustomShortcut(QString gsettings) : program_(std::move(gsettings)) {}

// Runs one gsettings command to its end. `ok` needs a normal exit with code 0; otherwise `error`
// holds what is known, which may be empty when the program printed nothing.
GnomeCustomShortcut::Run GnomeCustomShortcut::gsettings(const QStringList& arguments) const
{
    Run run;
    const QString found = program_.contains(QLatin1Char('/')) ? program_ : QStandardPaths::findExecutable(program_);
    if (found.isEmpty()) {
        run.error = QStringLiteral("gsettings is not installed");
        return run;
    }
    QProcess process;
    process.start(found, arguments, QIODevice::ReadOnly);
    // Also false when the program could not be started, which then gives the same error. The
    // second, short wait lets a killed process end before `process` is destroyed.
    if (!process.waitForFinished(kTimeLimitMs)) {
        process.kill();
        process.waitForFinished(1000);
        run.error = QStringLiteral("gsettings did not answer");
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

bool GnomeCustomShortcut::available() const
{
    const Run run = gsettings({QStringLiteral("list-keys"), listSchema});
    return run.ok && run.out.split(QLatin1Char('\n')).contains(listKey);
}

// No value means the list could not be read, which callers must keep apart from an empty list:
// install writes the whole list back, and would otherwise drop the person's other shortcuts.
std::optional<QStringList> GnomeCustomShortcut::entries() const
{
    const Run run = gsettings({QStringLiteral("get"), listSchema, listKey});
    if (!run.ok)
        return std::nullopt;
    return parseStringArray(run.out);
}

// Returns an empty string on success, else the error to show. Running it again on a listed entry
// refreshes only its name and command.
QString GnomeCustomShortcut::install(const QString& command) const
{
    const std::optional<QStringList> list = entries();
    if (!list)
        return QStringLiteral("GNOME's keyboard settings could not be read");
    // The entry's schema has no fixed place, so gsettings wants it as "schema:path".
    const QString entry = entrySchema + QLatin1Char(':') + path;
    // Once listed, the keys our entry is bound to are the person's to change
    // (or clear) in GNOME's Settings: only a new entry gets ours.
    QList<std::pair<QString, QString>> keys{{QStringLiteral("name"), name}, {QStringLiteral("command"), command}};
    // Never a second entry on keys the person already gave to one of theirs:
    // ours then has none until they choose some.
    if (!list->contains(path))
        keys.append({QStringLiteral("binding"), holderOf(binding) ? QString() : binding});
    // The entry's keys first: GNOME picks it up once it is listed.
    for (const auto& [key, value] : keys) {
        const Run set = gsettings({QStringLiteral("set"), entry, key, quoted(value)});
        if (!set.ok)
            return set.error.isEmpty() ? QStringLiteral("gsettings failed") : set.error;
    }
    if (list->contains(path))
        return {};
    // The setting is replaced as a whole, so the entries read above go back in their order with
    // ours at the end.
    const Run listed = gsettings({QStringLiteral("set"), listSchema, listKey, stringArray(*list + QStringList{path})});
    return listed.ok ? QString() : (listed.error.isEmpty() ? QStringLiteral("gsettings failed") : listed.error);
}

bool GnomeCustomShortcut::remove() const
{
    const std::optional<QStringList> list = entries();
    // False covers both a list that can't be read and one without our entry; nothing is written in
    // either case.
    if (!list || !list->contains(path))
        return false;
    QStringList rest = *list;
    rest.removeAll(path);
    gsettings({QStringLiteral("set"), listSchema, listKey, stringArray(rest)});
    const QString entry = entrySchema + QLatin1Char(':') + path;
    // Done after unlisting, so a listed entry is never left half cleared. The reset takes each key
    // back to its default.
    for (const QString& key : {QStringLiteral("name"), QStringLiteral("command"), QStringLiteral("binding")})
        gsettings({QStringLiteral("reset"), entry, key});
    return true;
}

// An empty string is an entry with no keys; no value means it is not listed or could not be read.
std::optional<QString> GnomeCustomShortcut::boundKeys() const
{
    const std::optional<QStringList> list = entries();
    if (!list || !list->contains(path))
        return std::nullopt;
    const Run run =
        gsettings({QStringLiteral("get"), entrySchema + QLatin1Char(':') + path, QStringLiteral("binding")});
    if (!run.ok)
        return std::nullopt;
    return unquoted(run.out);
}

// Looks through the custom shortcuts only, leaving out our own. Gives the holder's name, or its
// path when the name is empty or unreadable; an entry whose binding can't be read is passed over.
std::optional<QString> GnomeCustomShortcut::holderOf(const QString& keys) const
{
    const std::optional<QStringList> list = entries();
    if (!list)
        return std::nullopt;
    for (const QString& other : *list) {
        if (other == path)
            continue;
        const QString entry = entrySchema + QLatin1Char(':') + other;
        const Run bound = gsettings({QStringLiteral("get"), entry, QStringLiteral("binding")});
        const std::optional<QString> theirs = bound.ok ? unquoted(bound.out) : std::nullopt;
        if (!theirs || !sameKeys(*theirs, keys))
            continue;
        const Run named = gsettings({QStringLiteral("get"), entry, QStringLiteral("name")});
        const std::optional<QString> shown = named.ok ? unquoted(named.out) : std::nullopt;
        return shown && !shown->isEmpty() ? *shown : other;
    }
    return std::nullopt;
}

// For people to read: "<Primary><Shift>s" becomes "Ctrl+Shift+S".
QString GnomeCustomShortcut::readable(const QString& keys)
{
    const Keys parsed = parseKeys(keys);
    QStringList words = parsed.modifiers;
    words.append(parsed.key);
    return words.join(QLatin1Char('+'));
}

bool GnomeCustomShortcut::sameKeys(const QString& a, const QString& b)
{
    const Keys first = parseKeys(a);
    const Keys second = parseKeys(b);
    // Without a key nothing matches, so two entries with cleared bindings don't count as sharing
    // keys.
    return !first.key.isEmpty() && first.modifiers == second.modifiers
           && first.key.compare(second.key, Qt::CaseInsensitive) == 0;
}

std::optional<QString> GnomeCustomShortcut::installedCommand() const
{
    const std::optional<QStringList> list = entries();
    if (!list || !list->contains(path))
        return std::nullopt;
    const Run run =
        gsettings({QStringLiteral("get"), entrySchema + QLatin1Char(':') + path, QStringLiteral("command")});
    if (!run.ok)
        return std::nullopt;
    return unquoted(run.out);
}

QString GnomeCustomShortcut::captureCommand(const QString& program, const QStringList& arguments,
                                            const QList<std::pair<QString, QString>>& environment)
{
    // Makes one shell word. A single quote can't be escaped inside single quotes, so it closes
    // them, adds \' and opens them again: it's becomes 'it'\''s'. Empty text becomes '' so that
    // the argument isn't lost.
    const auto word = [](const QString& text) {
        bool safe = !text.isEmpty();
        for (QChar c : text)
            safe = safe && shellSafe(c);
        if (safe)
            return text;
        return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
               + QLatin1Char('\'');
    };
    QStringList words;
    if (!environment.isEmpty()) {
        // `env` sets the variables for the program that follows. Name and value are quoted
        // together as one word: 'A=b c'.
        words.append(QStringLiteral("env"));
        for (const auto& [name, value] : environment)
            words.append(word(name + QLatin1Char('=') + value));
    }
    words.append(word(program));
    for (const QString& a : arguments)
        words.append(word(a));
    words.append(QStringLiteral("--capture"));
    return words.join(QLatin1Char(' '));
}

// Writes a GVariant string literal, which escapes with a backslash, unlike the shell words above:
// it's becomes 'it\'s'.
QString GnomeCustomShortcut::quoted(const QString& text)
{
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('\'');
}

std::optional<QString> GnomeCustomShortcut::unquoted(const QString& literal)
{
    const QString s = literal.trimmed();
    // gsettings prints double quotes around text that holds a single quote, so either kind is
    // taken. The size test stops a lone quote from serving as both ends.
    if (s.size() < 2 || (s.front() != QLatin1Char('\'') && s.front() != QLatin1Char('"')) || s.back() != s.front())
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < s.size(); ++i) {
        // A backslash gives way to the character after it; the bound keeps the closing quote from
        // being taken as that character.
        if (s[i] == QLatin1Char('\\') && i + 2 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

std::optional<QStringList> GnomeCustomShortcut::parseStringArray(const QString& text)
{
    QString s = text.trimmed();
    // An empty array is printed with its type, as "@as []".
    if (s.startsWith(QLatin1String("@as")))
        s = s.mid(3).trimmed();
    if (!s.startsWith(QLatin1Char('[')) || !s.endsWith(QLatin1Char(']')))
        return std::nullopt;
    QStringList items;
    qsizetype i = 1;
    const qsizetype end = s.size() - 1;
    while (i < end) {
        const QChar c = s[i];
        if (c.isSpace() || c == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (c != QLatin1Char('\'') && c != QLatin1Char('"'))
            return std::nullopt;
        QString item;
        qsizetype j = i + 1;
        // Only the quote that opened the item ends it, so commas, brackets and the other quote
        // inside stay part of the text.
        for (; j < end && s[j] != c; ++j) {
            if (s[j] == QLatin1Char('\\') && j + 1 < end)
                ++j;
            item += s[j];
        }
        // The item was never closed: the whole text is refused rather than returned in part.
        if (j >= end)
            return std::nullopt;
        items << item;
        i = j + 1;
    }
    return items;
}

QString GnomeCustomShortcut::stringArray(const QStringList& items)
{
    // With no items the type can't be inferred from the text, so it is written out.
    if (items.isEmpty())
        return QStringLiteral("@as []");
    QStringList parts;
    for (const QString& item : items)
        parts << quoted(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace kestrin
