// The context scanner: values on the lines after a line that names a
// password, a PIN, Wi-Fi, a router, a login or the like, each window opened
// by such a line and closed by blank lines, a long paragraph or a new
// section. A password word opens a strong window, where any value shaped
// like a secret counts; the other context words a weak one, where only
// values shaped like passwords do.
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "privacy/MatchGates.h"
#include "privacy/SecretExpressions.h"
#include "privacy/SecretJudgements.h"
#include "privacy/SecretPatterns.h"
#include "privacy/SecretScanners.h"
#include "privacy/StemTable.h"

#include <algorithm>

namespace kestrin::Redactor {

using text::Regex;

namespace {

// Beginnings of the context words.
const StemTable kContextStems = {"wif",  "wi-f", "wlan", "rout", "reco", "pass", "pin",  "puk",   "pw",   "contr",
                                 "clav", "cred", "codi", "lose", "logi", "kenn", "door", "alar",  "back", "secu",
                                 "2fa",  "mfa",  "mot ", "mdp",  "senh", "wach", "hasl", "salas", "adga"};

// "label: value" with a value shaped like a secret.
bool holdsLabelledValue(const QString& line)
{
    const std::optional<Regex::Match> m = ex().labelledLine.find(line);
    return m && m->hasGroup(2) && looksLikeSecretValue(m->group(2));
}

// Last words of labels that name a thing rather than a secret: a user, an
// address, a network, a device ("User: a.berg", "Network: Cabin-5G").
// `topic`, when given, tells whether the label's last word makes it one about
// passwords in general ("Password manager:").
bool namesAThing(const QString& label, bool* topic = nullptr)
{
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "user", "username", "benutzer", "benutzername", "nutzer", "nutzername", "usuario", "utilisateur",
            "identifiant", "utente", "gebruiker", "gebruikersnaam", "użytkownik", "uzytkownik", "login", "логин",
            "пользователь", "아이디", "账号", "帐号", "用户名", "ユーザー名", "ユーザー", "email", "e-mail", "mail",
            "courriel", "network", "netzwerk", "réseau", "rete", "red", "netwerk", "ssid", "name", "nom", "nombre",
            "nome", "naam", "host", "hostname", "server", "ip", "port", "url", "address", "adresse", "model", "modell",
            "provider", "location", "id", "account", "imap", "smtp", "pop", "dns", "gateway", "subnet", "hostnamn",
            "kundennummer", "kundennr", "mitgliedsnummer", "vertragsnummer", "customer", "member", "membership",
            "client", "cliente", "klant", "klantnummer", "lidnummer",
            // who and what a ticket or a task names
            "ticket", "incident", "incidencia", "incidente", "melding", "case", "issue", "request", "owner", "assignee",
            "assigned", "reporter", "contact", "status", "priority", "due", "deadline", "team", "zuständig",
            "verantwortlich", "ansprechpartner", "besitzer", "responsable", "propriétaire", "asignado", "asignada",
            "referente", "assegnato", "eigenaar", "toegewezen", "responsável", "atribuído", "statut", "estado", "stato",
            // devices and their models
            "laptop", "notebook", "monitor", "screen", "display", "printer", "phone", "device", "computer", "tablet",
            "bildschirm", "drucker", "gerät", "telefon", "handy", "écran", "portable", "ordinateur", "imprimante",
            "portátil", "ordenador", "impresora", "pantalla", "portatile", "stampante", "schermo", "beeldscherm",
            "telefoon", "impressora", "tela", "ecrã", "computador", "telemóvel", "celular"};
        QSet<QString> s;
        for (const char* w : list)
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    // "Asignado a:", "Assigned to:": the word before the preposition.
    static const QSet<QString> prepositions = {QStringLiteral("a"),   QStringLiteral("to"),  QStringLiteral("à"),
                                               QStringLiteral("an"),  QStringLiteral("by"),  QStringLiteral("für"),
                                               QStringLiteral("aan"), QStringLiteral("para")};
    QStringList labelWords = wordsOf(label);
    if (labelWords.isEmpty())
        return false;
    const QString last = labelWords.last().toLower();
    if (topic)
        *topic = passwordTopicWords().contains(last);
    if (labelWords.size() > 1 && prepositions.contains(last))
        return words.contains(labelWords[labelWords.size() - 2].toLower());
    // "Order number:", "Booking reference:": an identifier's name, unless
    // another word of the label names a secret.
    if (identifierWords().contains(last)
        && !ex().secretLabelWords.contains(labelWords.mid(std::max<qsizetype>(0, labelWords.size() - 2)).join(u' ')))
        return true;
    return words.contains(last);
}

// Two words, the first naming a thing and the second holding a digit.
bool namedWithoutSign(const QString& line)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    return words.size() == 2 && namesAThing(words[0])
           && std::any_of(words[1].cbegin(), words[1].cend(), [](QChar c) { return c.isDigit(); });
}

// A value on a line of a window opened by wi-fi, a login or talk of
// passwords: shaped like a password, and not a code of capitals and digits
// (a ticket "INC0012345", "REQ-20451"; a model "U2723QE").
bool looksLikeWeakWindowPassword(const QString& value)
{
    return looksLikePassword(value) && !ex().capitalsCode.contains(withoutClosingPunctuation(value).toString());
}

// Whether the password word at [start, end) of a line speaks of passwords in
// general: the word after it or one of the two before it is a topic word, or
// the line is a sentence of eight words or more that introduces nothing (no
// closing ":"). Such a line opens a window only for values shaped like
// passwords, as wi-fi or login do.
bool speaksAboutPasswords(QStringView line, qsizetype start, qsizetype end)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.endsWith(u':') || trimmed.endsWith(QChar(0xFF1A)))
        return false;
    if (trimmed.split(u' ', Qt::SkipEmptyParts).size() >= 8)
        return true;
    const auto isTopic = [](QStringView w) {
        return !w.isEmpty() && passwordTopicWords().contains(w.toString().toLower());
    };
    qsizetype i = end;
    while (i < line.size() && (line[i] == u'-' || line[i].isSpace()))
        ++i;
    qsizetype j = i;
    while (j < line.size() && line[j].isLetter())
        ++j;
    if (isTopic(line.mid(i, j - i)))
        return true;
    qsizetype k = start;
    for (int words = 0; words < 2; ++words) {
        while (k > 0 && !line[k - 1].isLetter())
            --k;
        qsizetype from = k;
        while (from > 0 && line[from - 1].isLetter())
            --from;
        if (isTopic(line.mid(from, k - from)))
            return true;
        k = from;
    }
    return false;
}

// A word of letters alone (with ".", "-" or "_"), at most 32 units long.
bool isPlainWord(const QString& line)
{
    return line.size() <= 32 && std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetter(); })
           && std::all_of(line.cbegin(), line.cend(),
                          [](QChar c) { return c.isLetter() || c == u'.' || c == u'-' || c == u'_'; });
}

} // namespace

QList<Replacement> scanContextLines(const QString& text, const QString& label, const Replace& replace)
{
    return scanContext(text, label, replace, nullptr);
}

QList<Replacement> scanContext(const QString& text, const QString& label, const Replace& replace,
                               QSet<qsizetype>* weighed)
{
    QList<Replacement> found;
    int window = 0;      // lines still to look at after a context line
    bool strong = false; // whether the window was opened by a password word
    int blanks = 0;      // blank lines in a row
    // Context words are searched once in the whole text rather than line by
    // line: no context word spans a line break, so a line holds one exactly
    // when a match starts inside it.
    const QList<Regex::Match> contextMatches =
        lineLocalMatches(ex().contextWords, text, kContextStems, allFrom, gates::mayHoldContextWord);
    qsizetype nextContext = 0;
    qsizetype lineNumber = 0;
    qsizetype counted = 0;
    for (const auto& [lineStart, lineEnd] : lineRanges(text)) {
        // Most lines are neither in a window nor name a context word: they
        // are judged on views of the text, without a copy.
        const QStringView raw = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (weighed) {
            lineNumber += QStringView(text).mid(counted, lineStart - counted).count(u'\n');
            counted = lineStart;
            if (window > 0)
                weighed->insert(lineNumber);
        }
        const bool hasBom = raw.contains(QChar(0xFEFF));
        QString withoutBom;
        QStringView trimmed;
        if (hasBom) {
            withoutBom = raw.toString();
            withoutBom.remove(QChar(0xFEFF));
            withoutBom = text::trimHorizontal(withoutBom);
            trimmed = withoutBom;
        } else {
            trimmed = text::trimHorizontal(raw);
        }

        if (hasBom && trimmed.isEmpty()) {
            blanks = 0;
            continue;
        }
        if (trimmed.isEmpty()) {
            if (++blanks >= 3)
                window = 0;
            continue;
        }
        blanks = 0;

        while (nextContext < contextMatches.size() && contextMatches[nextContext].start < lineStart)
            ++nextContext;
        bool context = false;
        bool strongLine = false;
        for (qsizetype c = nextContext; c < contextMatches.size() && contextMatches[c].start < lineEnd; ++c) {
            context = true;
            strongLine |=
                !contextMatches[c].hasGroup(2)
                && !speaksAboutPasswords(raw, contextMatches[c].start - lineStart, contextMatches[c].end - lineStart);
        }
        if (!context && window <= 0) {
            window = 0;
            continue;
        }
        const QString proper = hasBom ? withoutBom : trimmed.toString();

        // "[sync]": a section of a settings file begins; the window of the
        // one before ends.
        if (window > 0 && !context && proper.size() > 2 && proper.startsWith(u'[') && proper.endsWith(u']')
            && !proper.startsWith(kRedactedPrefix)) {
            window = 0;
            continue;
        }
        if (window > 0) {
            if (proper.startsWith(kRedactedPrefix) || holdsPlaceholder(proper)) {
                --window;
                continue;
            }
            // A label line: "Router:" before its values. "password: x1y2z3:"
            // is no label line but a value, masked below.
            if (proper.endsWith(u':') && !proper.contains(QLatin1StringView("://")) && text::graphemeCount(proper) <= 40
                && !holdsLabelledValue(proper))
                continue;
        }

        const qsizetype offset = hasBom ? raw.indexOf(proper) : trimmed.data() - raw.data();
        const bool located = offset >= 0;
        const qsizetype base = lineStart + offset;
        const bool hasAddress = proper.contains(QLatin1StringView("://"));
        const std::optional<Regex::Match> lm =
            located && !hasAddress ? ex().labelledLine.find(proper) : std::optional<Regex::Match>();
        const bool labelled = lm && lm->hasGroup(2);
        // "User: a.berg" inside a window names who logs in, not the secret;
        // like a label line it neither uses up the window nor closes it.
        // "Kundennummer 448812" names a thing the same way without a sign.
        // "Password manager: Bitwarden" names a tool, not the password.
        bool topic = false;
        const bool named = labelled ? namesAThing(lm->group(1), &topic) || (topic && !looksLikePassword(lm->group(2)))
                                    : located && window > 0 && namedWithoutSign(proper);
        if (window > 0 && named)
            continue;

        if (located && window > 0) {
            // Vertical white space at the ends is left out of the value: it
            // starts lines of its own for the expressions, and masking must
            // not merge them.
            qsizetype from = 0;
            qsizetype to = proper.size();
            while (from < to && text::isLineBreak(proper[from]))
                ++from;
            while (to > from && text::isLineBreak(proper[to - 1]))
                --to;
            const QString value = from == 0 && to == proper.size() ? proper : proper.mid(from, to - from);
            const bool hasCharacters =
                std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isLetterOrNumber(); });
            if (hasCharacters && looksLikeSecretValue(value) && (strong || looksLikeWeakWindowPassword(value))) {
                found.append({base + from, base + to, replace(value, label)});
                --window;
                continue;
            }
        }

        if (weighed && context)
            weighed->insert(lineNumber);

        if (labelled && !named) {
            const QString value = lm->group(2);
            // On a line of a window opened by wi-fi, login or the like, a
            // value counts when it looks like a password or its label names
            // one ("Key: ...").
            const bool weak = context ? !strongLine : !strong;
            const bool shaped =
                (looksLikeSecretValue(value) || ex().oneToken.contains(value))
                && (!weak || looksLikeWeakWindowPassword(value) || ex().secretLabelWords.contains(lm->group(1)));
            const bool excluded = value.contains(kRedactedPrefix) || holdsPlaceholder(value)
                                  || value.contains(QLatin1StringView("://")) || value.contains(u'@')
                                  || isDocumentationPlaceholder(value);
            // A value masked before ("Code: [redacted]") is not masked
            // again, but counts for the window as it did when it was
            // masked; otherwise masking the result again could open a
            // window the first masking had used up.
            const bool masked =
                value.startsWith(kRedactedPrefix) || (value.startsWith(kPlaceholderStart) && holdsPlaceholder(value));
            if ((shaped && !excluded) || masked) {
                if (!masked)
                    found.append({base + lm->groupStarts[2], base + lm->groupEnds[2], replace(value, label)});
                if (context) {
                    window = 12;
                    strong = strongLine;
                } else if (--window <= 0) {
                    window = 0;
                }
                continue;
            }
        }

        // One plain word ("admin", "Kitchen") between a login and its
        // password neither uses up a window nor closes it.
        if (window > 0 && !context && isPlainWord(proper))
            continue;

        // A line without a value opens a window when it names a context word
        // and is not a long paragraph; otherwise it closes the window.
        const bool shortLine = raw.size() <= 160 || text::graphemeCount(raw.toString()) <= 160;
        window = (context && shortLine) ? 12 : 0;
        strong = strongLine;
    }
    return found;
}

} // namespace kestrin::Redactor
