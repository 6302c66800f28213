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
#include <optional>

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

// A Markdown heading: one to six "#" and a blank.
bool isHeading(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 7 && line[i] == u'#')
        ++i;
    return i >= 1 && i <= 6 && i < line.size() && line[i] == u' ';
}

// A row of a table, as written ("| a | b |") or as a reader shows it
// ("a | b"): cells with text on both sides of a "|".
bool isTableRow(QStringView line)
{
    const qsizetype bar = line.indexOf(u'|');
    if (bar < 0)
        return false;
    if (line.startsWith(u'|'))
        return line.count(u'|') >= 2;
    return line.mid(0, bar).trimmed().size() > 0 && line.mid(bar + 1).trimmed().size() > 0
           && (line[bar - 1] == u' ' || line[bar - 1] == u'\\');
}

// A line of code or notation that a window's value never is: a call
// ("sin(PI/2)", "guardarNota(usuario.notas);"), a date's pattern.
bool isCodeLine(QStringView value) { return isCodeCall(value) || isDateFormat(value); }

// A sentence of a script without blanks ("パスワードはパスワードマネージャーに
// 保存されています。"): its words run together, it is no password.
bool isUnspacedSentence(QStringView value)
{
    int letters = 0;
    for (QChar c : value)
        letters += c.unicode() >= 0x0E00 && c.isLetter() ? 1 : 0;
    return letters >= 4 && holdsUnspacedLetter(value);
}

// "login.submit=Anmelden", "tituloVentana: Configuración": a text of a
// program's translation, its key a name of code (dotted, or words run
// together) and its value words of letters.
bool isTranslationLine(const QString& label, const QString& value)
{
    QStringView key = QStringView(label).trimmed();
    while (!key.isEmpty() && (key.back() == u'=' || key.back() == u':' || key.back().isSpace()))
        key.chop(1);
    if (key.size() < 3 || key.contains(u' ') || !std::all_of(key.cbegin(), key.cend(), [](QChar c) {
            return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-';
        }))
        return false;
    bool camel = false;
    for (qsizetype i = 1; i < key.size(); ++i)
        camel |= key[i].isUpper() && key[i - 1].isLower();
    if (!camel && !key.contains(u'.') && !key.contains(u'_'))
        return false;
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) {
        return c.isLetter() || c.isMark() || c == u' ' || c == u'-' || c == u'\'' || c == QChar(0x2019) || c == u'?'
               || c == u'!' || c == u'.' || c == u',' || c == QChar(0xBF) || c == QChar(0xA1) || c == QChar(0x2026);
    });
}

// Whether the value of a line "label: value" (groups 1 and 2) is code, a
// translation or a label's own text rather than a secret.
bool plainText(const Regex::Match& m)
{
    const QString value = m.group(2);
    return isDocumentationPlaceholder(value) || isCodeLine(value) || isCodeValue(value) || isUnspacedSentence(value)
           || isTranslationLine(m.group(1), value) || namesSecretItself(m.subject, m.groupStarts[2], m.groupEnds[2]);
}

// A word of letters alone (with ".", "-" or "_"), at most 32 units long.
bool isPlainWord(const QString& line)
{
    return line.size() <= 32 && std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetter(); })
           && std::all_of(line.cbegin(), line.cend(),
                          [](QChar c) { return c.isLetter() || c == u'.' || c == u'-' || c == u'_'; });
}

// Whether a line names a context word, and whether one of those is a
// password word that opens a strong window (not one that speaks of
// passwords in general).
struct ContextOnLine {
    bool context = false;
    bool strong = false;
};

// A line without its blanks around it, and without byte order marks where it
// holds one (a copy then; a view of the text otherwise).
struct TrimmedLine {
    bool hasBom = false;
    QString withoutBom;
    QStringView trimmed;
};

TrimmedLine trimmedLine(QStringView raw)
{
    TrimmedLine line;
    line.hasBom = raw.contains(QChar(0xFEFF));
    if (line.hasBom) {
        line.withoutBom = raw.toString();
        line.withoutBom.remove(QChar(0xFEFF));
        line.withoutBom = text::trimHorizontal(line.withoutBom);
        line.trimmed = line.withoutBom;
    } else {
        line.trimmed = text::trimHorizontal(raw);
    }
    return line;
}

// A line "label: value" that is not an address; `named` when its label
// names a thing rather than a secret ("User: a.berg"; "Password manager:
// Bitwarden" names a tool), or, inside a window, when it names one without
// a sign ("Kundennummer 448812").
struct LabelledLine {
    std::optional<Regex::Match> match; // groups: label, value
    bool labelled = false;
    bool named = false;
};

LabelledLine labelledLine(const QString& proper, bool located, bool inWindow)
{
    LabelledLine line;
    if (located && !proper.contains(QLatin1StringView("://")))
        line.match = ex().labelledLine.find(proper);
    line.labelled = line.match && line.match->hasGroup(2);
    bool topic = false;
    line.named = line.labelled
                     ? namesAThing(line.match->group(1), &topic) || (topic && !looksLikePassword(line.match->group(2)))
                     : located && inWindow && namedWithoutSign(proper);
    return line;
}

// The walk over the lines: each context line opens a window of 12 lines in
// which values are taken; blank lines, a long paragraph, a new section or a
// line without a value close it.
class ContextScan {
public:
    ContextScan(const QString& text, const QString& label, const Replace& replace, QSet<qsizetype>* weighed)
        : text_(text), label_(label), replace_(replace), weighed_(weighed),
          // Context words are searched once in the whole text rather than
          // line by line: no context word spans a line break, so a line holds
          // one exactly when a match starts inside it.
          contextMatches_(lineLocalMatches(ex().contextWords, text, kContextStems, allFrom, gates::mayHoldContextWord))
    {
    }

    QList<Replacement> scan()
    {
        for (const auto& [lineStart, lineEnd] : lineRanges(text_))
            line(lineStart, lineEnd);
        return std::move(found_);
    }

private:
    void line(qsizetype lineStart, qsizetype lineEnd);
    void countLine(qsizetype lineStart);
    bool blank(const TrimmedLine& line);
    ContextOnLine contextOn(QStringView raw, qsizetype lineStart, qsizetype lineEnd);
    bool passedOverInWindow(const QString& proper, bool context);
    bool tookWindowValue(const QString& proper, qsizetype base);
    bool tookLabelledValue(const Regex::Match& m, qsizetype base, ContextOnLine on);

    const QString& text_;
    const QString& label_;
    const Replace& replace_;
    QSet<qsizetype>* weighed_;
    const QList<Regex::Match> contextMatches_;
    QList<Replacement> found_;
    int window_ = 0;      // lines still to look at after a context line
    bool strong_ = false; // whether the window was opened by a password word
    int blanks_ = 0;      // blank lines in a row
    qsizetype nextContext_ = 0;
    qsizetype lineNumber_ = 0; // of the current line, counted when weighed
    qsizetype counted_ = 0;    // where lineNumber_ was counted to
};

void ContextScan::line(qsizetype lineStart, qsizetype lineEnd)
{
    // Most lines are neither in a window nor name a context word: they are
    // judged on views of the text, without a copy.
    const QStringView raw = QStringView(text_).mid(lineStart, lineEnd - lineStart);
    countLine(lineStart);
    const TrimmedLine trimmed = trimmedLine(raw);
    if (blank(trimmed))
        return;
    // A row of a table naming a password ("Passwort | [[Verschlüsselung]]")
    // introduces no value on the lines after it; a column of passwords is
    // the table scanner's.
    const ContextOnLine on = isTableRow(trimmed.trimmed) ? ContextOnLine() : contextOn(raw, lineStart, lineEnd);
    if (!on.context && window_ <= 0) {
        window_ = 0;
        return;
    }
    const QString proper = trimmed.hasBom ? trimmed.withoutBom : trimmed.trimmed.toString();
    if (passedOverInWindow(proper, on.context))
        return;

    const qsizetype offset = trimmed.hasBom ? raw.indexOf(proper) : trimmed.trimmed.data() - raw.data();
    const bool located = offset >= 0;
    const qsizetype base = lineStart + offset;
    const LabelledLine labelled = labelledLine(proper, located, window_ > 0);
    // A line naming a thing inside a window names who logs in or what is
    // logged into, not the secret: like a label line it neither uses up the
    // window nor closes it.
    if (window_ > 0 && labelled.named)
        return;
    // A line "label: value" whose value is plain text is no value as a whole.
    const bool plain = labelled.labelled && plainText(*labelled.match);
    if (located && window_ > 0 && !plain && tookWindowValue(proper, base))
        return;
    if (weighed_ && on.context)
        weighed_->insert(lineNumber_);
    if (labelled.labelled && !labelled.named && tookLabelledValue(*labelled.match, base, on))
        return;
    // One plain word ("admin", "Kitchen") between a login and its password
    // neither uses up a window nor closes it.
    if (window_ > 0 && !on.context && isPlainWord(proper))
        return;

    // A line without a value opens a window when it names a context word and
    // is not a long paragraph; otherwise it closes the window.
    const bool shortLine = raw.size() <= 160 || text::graphemeCount(raw.toString()) <= 160;
    window_ = (on.context && shortLine) ? 12 : 0;
    strong_ = on.strong;
}

// Counts the line that begins at `lineStart` (by "\n") and weighs it when it
// is inside a window.
void ContextScan::countLine(qsizetype lineStart)
{
    if (!weighed_)
        return;
    lineNumber_ += QStringView(text_).mid(counted_, lineStart - counted_).count(u'\n');
    counted_ = lineStart;
    if (window_ > 0)
        weighed_->insert(lineNumber_);
}

// Whether the line is blank; three blank lines in a row close the window. A
// line of byte order marks alone is passed over without counting.
bool ContextScan::blank(const TrimmedLine& line)
{
    if (line.hasBom && line.trimmed.isEmpty()) {
        blanks_ = 0;
        return true;
    }
    if (line.trimmed.isEmpty()) {
        if (++blanks_ >= 3)
            window_ = 0;
        return true;
    }
    blanks_ = 0;
    return false;
}

ContextOnLine ContextScan::contextOn(QStringView raw, qsizetype lineStart, qsizetype lineEnd)
{
    while (nextContext_ < contextMatches_.size() && contextMatches_[nextContext_].start < lineStart)
        ++nextContext_;
    ContextOnLine on;
    for (qsizetype c = nextContext_; c < contextMatches_.size() && contextMatches_[c].start < lineEnd; ++c) {
        const Regex::Match& m = contextMatches_[c];
        on.context = true;
        on.strong |= !m.hasGroup(2) && !speaksAboutPasswords(raw, m.start - lineStart, m.end - lineStart);
    }
    return on;
}

// Lines of a window that neither hold a value nor close it, and the section
// that closes it.
bool ContextScan::passedOverInWindow(const QString& proper, bool context)
{
    if (window_ <= 0)
        return false;
    // "## obtenerUsuario()": a heading begins a section of its own.
    if (!context && isHeading(proper)) {
        window_ = 0;
        return true;
    }
    // "[sync]": a section of a settings file begins; the window of the one
    // before ends.
    if (!context && proper.size() > 2 && proper.startsWith(u'[') && proper.endsWith(u']')
        && !proper.startsWith(kRedactedPrefix)) {
        window_ = 0;
        return true;
    }
    if (proper.startsWith(kRedactedPrefix) || holdsPlaceholder(proper)) {
        --window_;
        return true;
    }
    // A label line: "Router:" before its values. "password: x1y2z3:" is no
    // label line but a value, masked below.
    return proper.endsWith(u':') && !proper.contains(QLatin1StringView("://")) && text::graphemeCount(proper) <= 40
           && !holdsLabelledValue(proper);
}

// A line of a window that is a value shaped like a secret (in a weak window,
// like a password): taken whole, and it uses up a line of the window.
bool ContextScan::tookWindowValue(const QString& proper, qsizetype base)
{
    // Vertical white space at the ends is left out of the value: it starts
    // lines of its own for the expressions, and masking must not merge them.
    qsizetype from = 0;
    qsizetype to = proper.size();
    while (from < to && text::isLineBreak(proper[from]))
        ++from;
    while (to > from && text::isLineBreak(proper[to - 1]))
        --to;
    const QString value = from == 0 && to == proper.size() ? proper : proper.mid(from, to - from);
    const bool hasCharacters = std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    if (!hasCharacters || !looksLikeSecretValue(value) || !(strong_ || looksLikeWeakWindowPassword(value))
        || isCodeLine(value) || isUnspacedSentence(value))
        return false;
    // "windowTitle=設定": a translation written without blanks.
    if (const std::optional<Regex::Match> s = ex().settingWord.find(value);
        s && s->hasGroup(1) && isTranslationLine(value.left(s->groupStarts[1]), s->group(1)))
        return false;
    found_.append({base + from, base + to, replace_(value, label_)});
    --window_;
    return true;
}

// The value of a line "label: value" that does not name a thing. A context
// line's value opens a window; another's uses up a line of the window.
bool ContextScan::tookLabelledValue(const Regex::Match& m, qsizetype base, ContextOnLine on)
{
    const QString value = m.group(2);
    // On a line of a window opened by wi-fi, login or the like, a value
    // counts when it looks like a password or its label names one ("Key:
    // ...").
    const bool weak = on.context ? !on.strong : !strong_;
    const bool shaped = (looksLikeSecretValue(value) || ex().oneToken.contains(value))
                        && (!weak || looksLikeWeakWindowPassword(value) || ex().secretLabelWords.contains(m.group(1)));
    const bool excluded = value.contains(kRedactedPrefix) || holdsPlaceholder(value)
                          || value.contains(QLatin1StringView("://")) || value.contains(u'@') || plainText(m);
    // A value masked before ("Code: [redacted]") is not masked again, but
    // counts for the window as it did when it was masked; otherwise masking
    // the result again could open a window the first masking had used up.
    const bool masked =
        value.startsWith(kRedactedPrefix) || (value.startsWith(kPlaceholderStart) && holdsPlaceholder(value));
    if (!(shaped && !excluded) && !masked)
        return false;
    if (!masked)
        found_.append({base + m.groupStarts[2], base + m.groupEnds[2], replace_(value, label_)});
    if (on.context) {
        window_ = 12;
        strong_ = on.strong;
    } else if (--window_ <= 0) {
        window_ = 0;
    }
    return true;
}

} // namespace

QList<Replacement> scanContextLines(const QString& text, const QString& label, const Replace& replace)
{
    return scanContext(text, label, replace, nullptr);
}

QList<Replacement> scanContext(const QString& text, const QString& label, const Replace& replace,
                               QSet<qsizetype>* weighed)
{
    return ContextScan(text, label, replace, weighed).scan();
}

} // namespace kestrin::Redactor
