// The scanners of SecretScanners.h but the context scanner: each walks the
// text (or one line) for its own shape of finding and judges the value with
// SecretJudgements.h. None applies what it finds.
#include "privacy/SecretScanners.h"

#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "privacy/MatchGates.h"
#include "privacy/SecretExpressions.h"
#include "privacy/SecretJudgements.h"
#include "privacy/SecretPatterns.h"
#include "privacy/SeedWords.h"

#include <algorithm>
#include <utility>

namespace kestrin::Redactor {

using text::Regex;

namespace {

// Whether a line holds one of kPhraseStems, in any case. A character
// outside ASCII may fold to a stem's letter, so one inside a stem counts as
// a match.
bool holdsPhraseStem(QStringView line)
{
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t u = line[i].unicode();
        if (u >= 'A' && u <= 'Z')
            u = char16_t(u + ('a' - 'A'));
        if (u != 'p' && u != 'm' && u != 'f' && u != 's' && u != 'z' && u < 0x80)
            continue;
        for (const char* stem : kPhraseStems) {
            qsizetype k = 0;
            for (; stem[k] && i + k < n; ++k) {
                char16_t c = line[i + k].unicode();
                if (c >= 0x80)
                    return true;
                if (c >= 'A' && c <= 'Z')
                    c = char16_t(c + ('a' - 'A'));
                if (c != char16_t(stem[k]))
                    break;
            }
            if (!stem[k])
                return true;
        }
    }
    return false;
}

// Where the sentence that begins at `from` ends: before ".", "!", "?" or "…"
// followed by a blank or the end of the line, less the blanks before it.
qsizetype sentenceEnd(QStringView line, qsizetype from)
{
    qsizetype end = line.size();
    for (qsizetype i = from; i < line.size(); ++i) {
        const QChar c = line[i];
        const bool stop = c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
        if (stop && (i + 1 == line.size() || line[i + 1].isSpace())) {
            end = i;
            break;
        }
    }
    while (end > from && line[end - 1].isSpace())
        --end;
    return end;
}

// Whether the words after a phrase's label and "is" read as a passphrase
// rather than as prose: three or more words, none of them a word of prose's
// grammar, and the first not one that says how the phrase is. A recovery
// phrase of twelve words or more always is one.
bool readsAsPhrase(const QList<QStringView>& words)
{
    if (words.size() >= 12)
        return true;
    if (words.size() < 3 || predicateWords().contains(words.first().toString().toLower()))
        return false;
    return std::none_of(words.cbegin(), words.cend(), [](QStringView w) {
        return functionWords().contains(withoutClosingPunctuation(w).toString().toLower());
    });
}

// How many of `words` are words of prose's grammar, and how many say how a
// thing is.
int countOf(const QList<QStringView>& words, const QSet<QString>& set)
{
    return int(std::count_if(words.cbegin(), words.cend(), [&set](QStringView w) {
        return set.contains(withoutClosingPunctuation(w).toString().toLower());
    }));
}

// Whether the words after a phrase's label and a sign are prose, not the
// phrase: the first says how the phrase is ("stored in 1Password") or where
// it is ("see 1Password", "in the safe"), or two or more are words of
// prose's grammar ("written on the paper in the safe").
bool readsAsProse(const QList<QStringView>& words)
{
    // Words that point elsewhere: "see 1Password", "in the safe".
    static const QSet<QString> pointers = {
        QStringLiteral("see"),  QStringLiteral("siehe"), QStringLiteral("voir"),  QStringLiteral("ver"),
        QStringLiteral("vedi"), QStringLiteral("zie"),   QStringLiteral("veja"),  QStringLiteral("ask"),
        QStringLiteral("frag"), QStringLiteral("check"), QStringLiteral("in"),    QStringLiteral("im"),
        QStringLiteral("dans"), QStringLiteral("nel"),   QStringLiteral("nella"), QStringLiteral("em"),
        QStringLiteral("op"),   QStringLiteral("auf"),   QStringLiteral("bei"),   QStringLiteral("chez"),
    };
    if (words.isEmpty())
        return false;
    // Twelve words or more are a recovery phrase, unless they are a sentence
    // ("choose a long one and store it in the password manager, not here").
    const int grammar = countOf(words, functionWords());
    if (words.size() >= 12)
        return grammar >= 3;
    const QString first = withoutClosingPunctuation(words.first()).toString().toLower();
    if (words.size() > 1 && pointers.contains(first))
        return true;
    // "correct horse battery staple": four words or more that say nothing
    // of how the phrase is, after a first one that might.
    if (words.size() > 1 && predicateWords().contains(first))
        return words.size() < 4 || grammar > 0 || countOf(words, predicateWords()) > 1;
    return grammar >= 2;
}

// Units that join settings on one line ("a=1,b=2", "a=1&b=2", "a=1;b=2").
bool isValueSeparator(QChar c) { return c == u',' || c == u';' || c == u'&' || c == u'|'; }

// Where a value that runs up to `end` ends without the blanks and the one
// separator before what follows it.
qsizetype withoutSeparatorBefore(QStringView line, qsizetype start, qsizetype end)
{
    while (end > start && line[end - 1].isSpace())
        --end;
    if (end > start && isValueSeparator(line[end - 1]))
        --end;
    return end;
}

// Labels that name a password itself, in the languages of the label row:
// what follows them may be a passphrase of ordinary words.
bool namesPassword(const QString& label)
{
    static const QSet<QString> words = {
        QStringLiteral("password"),
        QStringLiteral("passwort"),
        QStringLiteral("passwd"),
        QStringLiteral("passphrase"),
        QStringLiteral("pwd"),
        QStringLiteral("passord"),
        QStringLiteral("passordet"),
        QStringLiteral("kennwort"),
        QStringLiteral("mot de passe"),
        QStringLiteral("mdp"),
        QStringLiteral("contraseña"),
        QStringLiteral("contrasena"),
        QStringLiteral("senha"),
        QStringLiteral("wachtwoord"),
        QStringLiteral("hasło"),
        QStringLiteral("haslo"),
        QStringLiteral("пароль"),
        QStringLiteral("lösenord"),
        QStringLiteral("losenord"),
        QStringLiteral("lösenordet"),
        QStringLiteral("losenordet"),
        QStringLiteral("salasana"),
        QStringLiteral("jelszó"),
        QStringLiteral("jelszo"),
        QStringLiteral("heslo"),
        QStringLiteral("şifre"),
        QStringLiteral("sifre"),
        QStringLiteral("lozinka"),
        QStringLiteral("adgangskode"),
        QStringLiteral("adgangskoden"),
        QStringLiteral("parola d'ordine"),
    };
    return words.contains(label.toLower());
}

// What may stand between two words of a seed phrase: blanks and line breaks,
// with at most one list number ("2.", "#3", "4)") or bullet among them; no
// letters, no commas, no label's colon.
bool isSeedGap(QStringView gap)
{
    if (gap.isEmpty() || gap.size() > 12)
        return false;
    const QStringView mark = gap.trimmed();
    if (mark.isEmpty())
        return true;
    if (mark.size() == 1 && (mark[0] == u'-' || mark[0] == u'*' || mark[0] == QChar(0x2022)))
        return gap[0].isSpace();
    qsizetype i = mark.startsWith(u'#') ? 1 : 0;
    const qsizetype digits = i;
    while (i < mark.size() && mark[i] >= u'0' && mark[i] <= u'9')
        ++i;
    if (i == digits || i - digits > 2)
        return false;
    if (i < mark.size() && (mark[i] == u'.' || mark[i] == u')' || mark[i] == u':'))
        ++i;
    return i == mark.size() && gap[0].isSpace();
}

// Header cells that name a column of passwords, and of PINs or codes (whose
// cells are masked only when they are 4 to 10 digits: a "Pin" column of a
// wiring table stays).
const LazyRegex& passwordHeader()
{
    static const LazyRegex r = LazyRegex(QStringLiteral(
        "(?i)^(?:password|passwort|passwd|pwd|pw|pass|secret|token|api key|kennwort|clave|contrase[ñn]a|senha"
        "|wachtwoord|has[łl]o|пароль|l[öo]senord|mot de passe|mdp|salasana|adgangskode|parola d'ordine"
        "|パスワード|密[码碼]|비밀번호)s?$"));
    return r;
}

const LazyRegex& codeHeader()
{
    static const LazyRegex r = LazyRegex(
        QStringLiteral("(?i)^(?:pin|pins|pin code|pincode|passcode|door code|alarm code|access code|c[óo]digo)$"));
    return r;
}

// Whether a cell can be one of those headers: it begins with a letter one
// of them begins with, in any case, or with a character outside ASCII
// (which case folding may take to one). Most cells are passed over without
// the expressions.
bool mayNameColumn(QStringView cell)
{
    const char16_t u = cell.isEmpty() ? 0 : cell[0].unicode();
    if (u >= 0x80)
        return true;
    const char16_t lower = u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
    return lower != 0 && QStringView(u"pstakcwhlmd").contains(QChar(lower));
}

// The cells of a line split at `sep`, as ranges of the text.
QList<std::pair<qsizetype, qsizetype>> cellsOf(const QString& text, qsizetype start, qsizetype end, QChar sep)
{
    QList<std::pair<qsizetype, qsizetype>> cells;
    qsizetype from = start;
    for (qsizetype i = start; i <= end; ++i) {
        if (i == end || text[i] == sep) {
            cells.append({from, i});
            from = i + 1;
        }
    }
    return cells;
}

// A cell's range without blanks, quotes and emphasis around it.
std::pair<qsizetype, qsizetype> trimmedCell(const QString& text, std::pair<qsizetype, qsizetype> cell)
{
    auto [from, to] = cell;
    const auto around = [](QChar c) {
        return c.isSpace() || c == u'"' || c == u'\'' || c == u'`' || c == u'*' || c == u'_';
    };
    while (from < to && around(text[from]))
        ++from;
    while (to > from && around(text[to - 1]))
        --to;
    return {from, to};
}

// Words skipped when looking for the word before a value: "is" and signs.
bool isLinkWord(const QString& w)
{
    static const QSet<QString> set = {
        QStringLiteral("is"), QStringLiteral("ist"), QStringLiteral("est"),    QStringLiteral("es"),
        QStringLiteral("è"),  QStringLiteral("é"),   QStringLiteral("lautet"), QStringLiteral("luidt"),
        QStringLiteral("er"), QStringLiteral("är"),  QStringLiteral("="),      QStringLiteral(":"),
    };
    return w.isEmpty() || set.contains(w);
}

// Symbols that make a word of letters a password ("Fritz!Box" aside).
bool isPasswordSymbol(QChar c)
{
    switch (c.unicode()) {
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u'%':
    case u'^':
    case u'&':
    case u'*':
    case u'+':
    case u'=':
    case u'~':
    case u'|':
    case u'<':
    case u'>':
    case u'?':
    case u'€':
    case u'£':
    case u'§': return true;
    default: return false;
    }
}

// Whether a line ends in ":" (or a full-width one) before blanks.
bool endsInColon(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return end > 0 && (line[end - 1] == u':' || line[end - 1] == QChar(0xFF1A));
}

// Whether a word of a sentence about logging in is shaped like a password:
// 8 to 64 characters, letters with digits, or with symbols in both cases;
// not an address, a path, a host, a date, a version, an identifier or a code
// of capitals and digits.
bool looksLikePasswordInProse(const QString& word)
{
    const qsizetype n = text::graphemeCount(word);
    if (n < 8 || n > 64 || leftAlone(word) || word.contains(QLatin1StringView("://"))
        || startsWithLower(word, QLatin1StringView("www.")) || word.startsWith(u'#') || word.startsWith(u'@'))
        return false;
    // "pi@nas.local", "anna@example.com": a host after "@".
    if (const qsizetype at = word.lastIndexOf(u'@'); at > 0 && word.indexOf(u'.', at) > at)
        return false;
    // Product names: "FRITZ!Box", "1Password", "3Com".
    if (startsWithLower(word, QLatin1StringView("fritz!")))
        return false;
    QStringView shape(word);
    while (!shape.isEmpty() && (shape.back() == u'!' || shape.back() == u'?'))
        shape.chop(1);
    bool letter = false;
    bool digit = false;
    bool symbol = false;
    bool upper = false;
    bool lower = false;
    for (QChar c : shape) {
        letter |= c.isLetter();
        digit |= c.isDigit();
        symbol |= isPasswordSymbol(c);
        upper |= c.isUpper();
        lower |= c.isLower();
    }
    if (!letter || !(digit || (symbol && upper && lower)))
        return false;
    return !ex().notAPasswordInProse.contains(word) && !looksLikeIdentifier(word) && !isNotation(word);
}

// Whether a line holds a run of 8 or more non-blanks with a letter and a
// digit or a symbol: a line without one holds no password for the scan below.
bool holdsPasswordShapedRun(QStringView line)
{
    // Classes of ASCII units: 0 other, 1 blank, 2 letter, 3 digit or symbol.
    static const std::array<unsigned char, 128> kinds = [] {
        std::array<unsigned char, 128> k{};
        for (int c = 0; c < 128; ++c) {
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                k[c] = 1;
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                k[c] = 2;
            else if ((c >= '0' && c <= '9') || isPasswordSymbol(QChar(c)))
                k[c] = 3;
        }
        return k;
    }();
    qsizetype run = 0;
    bool letter = false;
    bool other = false;
    bool address = false; // the run holds "://": a link, which is never a password here
    const qsizetype n = line.size();
    for (qsizetype i = 0; i <= n; ++i) {
        const char16_t u = i < n ? line[i].unicode() : u' ';
        if (u == u':' && i + 2 < n && line[i + 1] == u'/' && line[i + 2] == u'/')
            address = true;
        unsigned char kind;
        if (u < 0x80)
            kind = kinds[u];
        else if (QChar::isSpace(u))
            kind = 1;
        else if (QChar::isLetter(u))
            kind = 2;
        else
            kind = QChar::isDigit(u) || isPasswordSymbol(QChar(u)) ? 3 : 0;
        if (kind == 1) {
            if (run >= 8 && letter && other && !address)
                return true;
            run = 0;
            letter = other = address = false;
            continue;
        }
        ++run;
        letter |= kind == 2;
        other |= kind == 3;
    }
    return false;
}

// Where the login words of a line are, compared lower-cased unit by unit.
// The words are tried only where a word begins with their first letter (all
// begin with one of ASCII).
QList<qsizetype> loginWordsIn(QStringView line)
{
    static const std::array<QStringList, 128> byFirst = [] {
        std::array<QStringList, 128> t;
        for (const char* w : loginWords())
            t[uchar(w[0]) & 0x7F].append(QString::fromUtf8(w));
        return t;
    }();
    QList<qsizetype> at;
    const qsizetype n = line.size();
    const auto wordUnit = [line, n](qsizetype i) {
        if (i >= n)
            return false;
        const char16_t u = line[i].unicode();
        return u < 0x80 ? text::isAsciiWordCharacter(u) && u != '_' : line[i].isLetterOrNumber() || line[i].isMark();
    };
    bool afterWord = false;
    for (qsizetype i = 0; i < n; ++i) {
        const bool before = afterWord;
        afterWord = wordUnit(i);
        const char16_t u = lowerUnit(line[i].unicode());
        if (before || u >= 0x80 || byFirst[u].isEmpty())
            continue;
        for (const QString& word : byFirst[u]) {
            const qsizetype k = word.size();
            if (i + k > n || wordUnit(i + k))
                continue;
            qsizetype m = 1;
            while (m < k && lowerUnit(line[i + m].unicode()) == word[m].unicode())
                ++m;
            if (m == k) {
                at.append(i);
                break;
            }
        }
    }
    return at;
}

// Where a list item's text begins: after "1.", "2)", "-", "*" or "•" and a
// blank, if the line starts with one.
qsizetype afterListMark(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].isDigit())
        ++i;
    if (i > 0 && i <= 2 && i < line.size() && (line[i] == u'.' || line[i] == u')'))
        ++i;
    else if (i == 0 && !line.isEmpty() && (line[0] == u'-' || line[0] == u'*' || line[0] == QChar(0x2022)))
        i = 1;
    else
        return 0;
    return i < line.size() && line[i].isSpace() ? i + 1 : 0;
}

} // namespace

// The password in the user part of an address ("postgres://admin:S3cr3t@db").
// The user part ends at "@" and holds no "/", "?", "#" or blank; the password
// follows its first ":".
QList<Replacement> addressPasswords(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    const qsizetype n = text.size();
    const QLatin1StringView separator("://");
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, at + 3)) {
        qsizetype scheme = at;
        while (scheme > 0 && text::isUrlSchemeCharacter(text[scheme - 1].unicode()))
            --scheme;
        if (scheme == at || !text[scheme].isLetter())
            continue;
        auto inUserPart = [&text](qsizetype i) {
            const QChar c = text[i];
            return !c.isSpace() && c != u'/' && c != u'?' && c != u'#' && c != u'@';
        };
        qsizetype i = at + 3;
        while (i < n && inUserPart(i) && text[i] != u':')
            ++i;
        if (i >= n || text[i] != u':')
            continue;
        const qsizetype start = ++i;
        while (i < n && inUserPart(i))
            ++i;
        if (i >= n || text[i] != u'@' || i == start)
            continue;
        // A password may hold "@" itself ("p@ss@db"): the user part ends at
        // the last "@" before the host.
        for (qsizetype k = i + 1; k < n && inUserPart(k) && text[k] != u':'; ++k) {
            if (k + 1 < n && text[k + 1] == u'@')
                i = k + 1;
        }
        const QString value = text.mid(start, i - start);
        if (!leftAlone(value))
            found.append({start, i, replace(value, Label::redacted)});
    }
    return found;
}

// A passphrase of ordinary words after a password's label ("Kennwort: Tanne
// Wolke Fahrrad Spiegel", "Password: \"correct horse battery staple\""):
// three to eleven words of letters to the end of the sentence (or inside the
// quotes), none a word of prose's grammar, none but the first one that says
// how a thing is (and that one only before three more words). After a word
// instead of a sign, only words that read as a phrase. `m` is a match of the
// labelled-secrets row; its value is moved over the words when they qualify.
bool passphraseAfterPassword(const QString& text, Regex::Match& m)
{
    constexpr int value = 3;
    if (!m.hasGroup(1) || !m.hasGroup(value) || !namesPassword(m.group(1)))
        return false;
    qsizetype from = m.groupStarts[value];
    qsizetype lineEnd = text.indexOf(u'\n', from);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QStringView line = QStringView(text).left(lineEnd);
    qsizetype end = sentenceEnd(line, from);
    static const QString opening = QStringLiteral("\"“„'‘«");
    static const QString closing = QStringLiteral("\"”“'’»");
    if (from < line.size() && opening.contains(line[from])) {
        qsizetype close = from + 1;
        while (close < line.size() && !closing.contains(line[close]))
            ++close;
        if (close == line.size())
            return false;
        ++from;
        end = close;
    }
    if (end <= from)
        return false;
    const QList<QStringView> words = line.mid(from, end - from).split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 3 || words.size() > 11)
        return false;
    // Words of letters; only the last may carry a sentence's punctuation
    // ("folder: Notes, edited today" is a list of labels and values).
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QStringView core = i + 1 == words.size() ? withoutClosingPunctuation(words[i]) : words[i];
        if (core.isEmpty() || !std::all_of(core.cbegin(), core.cend(), [](QChar c) {
                return c.isLetter() || c.isMark() || c == u'-' || c == u'\'' || c == QChar(0x2019);
            }))
            return false;
    }
    if (isWordSign(m.group(2)) ? !readsAsPhrase(words) : countOf(words, functionWords()) > 0)
        return false;
    // "correct horse battery staple", "cheval correct pile agrafe": one word
    // that might say how a thing is, among four or more that don't.
    const int how = countOf(words, predicateWords());
    if (how > 1 || (how == 1 && words.size() < 4))
        return false;
    m.groupStarts[value] = from;
    m.groupEnds[value] = end;
    m.end = end;
    return true;
}

// Matches of the labelled-secrets row in one line. A value ends before the
// next label glued to it ("api_key=sk-...,password: hunter22"): a match
// taking the whole run of non-blanks would hide the second label from the
// search and leave its value in the clear. So the search goes on from inside
// each value, and a value is cut where the next match begins. After a word
// instead of a sign ("is", "ist" ...), a plain word or a date is prose, not a
// value. A passphrase after its label ("ssh key passphrase: velvet tractor
// orbit pancake") is taken to the end of its sentence, not only its first
// word; after a word instead of a sign only when it reads as a phrase.
QList<Regex::Match> labelledIn(const LazyRegex& regex, const QString& line, const Starts* starts)
{
    constexpr int value = 3;
    QList<Regex::Match> found;
    for (qsizetype at = 0;;) {
        const std::optional<Regex::Match> m = firstFrom(regex, line, starts, at);
        if (!m || !m->hasGroup(value))
            break;
        at = m->groupStarts[value];
        // "Lösenord — folder: Notes": a label of its own is no value.
        const QString v = m->group(value);
        const bool label = v.endsWith(u':') && v.size() > 1
                           && std::all_of(v.cbegin(), v.cend() - 1, [](QChar c) { return c.isLetter(); });
        // "Token: valid until Friday": a word that says how it is, and
        // prose after it.
        const bool prose = proseAfterLabel(line, m->groupStarts[value], m->groupEnds[value]);
        Regex::Match words = *m;
        if (passphraseAfterPassword(line, words))
            found.append(words);
        else if (!label && !prose && (!isWordSign(m->group(2)) || !ordinaryAfterWordSign(m->group(1), v)))
            found.append(*m);
    }
    // Every phrase label holds one of these words, which a plain search finds
    // (in any case) in a fraction of the time the expression takes.
    const bool mayHoldPhrase = holdsPhraseStem(line);
    for (Regex::Match p : mayHoldPhrase ? ex().phrase.findAll(line) : QList<Regex::Match>()) {
        qsizetype from = p.groupStarts[value];
        qsizetype end = sentenceEnd(line, from);
        // A quoted phrase ends at its closing quote.
        static const QString opening = QStringLiteral("\"“„'‘«");
        static const QString closing = QStringLiteral("\"”“'’»");
        if (opening.contains(line[from])) {
            qsizetype close = from + 1;
            while (close < line.size() && !closing.contains(line[close]))
                ++close;
            if (close < line.size()) {
                ++from;
                end = close;
            }
        }
        const QList<QStringView> words = QStringView(line).mid(from, end - from).split(u' ', Qt::SkipEmptyParts);
        if (end <= from)
            continue;
        if (isWordSign(p.group(2)) ? !readsAsPhrase(words) : readsAsProse(words)) {
            // Prose after the label ("Seed phrase: see the paper in the
            // safe"): neither the phrase nor its first word is a secret.
            found.removeIf([&p](const Regex::Match& m) { return m.start == p.start; });
            continue;
        }
        p.groupStarts[value] = from;
        p.groupEnds[value] = end;
        p.end = end;
        // In place of the row's matches inside it: the same label, which
        // took one word, or a label word inside the phrase's own label
        // ("Frase de contraseña = ...").
        found.removeIf([&p](const Regex::Match& m) { return m.start >= p.start && m.start < p.groupStarts[value]; });
        found.append(std::move(p));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Regex::Match& a, const Regex::Match& b) { return a.start < b.start; });
    for (qsizetype i = 0; i + 1 < found.size(); ++i) {
        Regex::Match& m = found[i];
        const qsizetype next = found[i + 1].start;
        if (next >= m.groupEnds[value])
            continue;
        m.groupEnds[value] = m.end = withoutSeparatorBefore(line, m.groupStarts[value], next);
    }
    // A value that ends in a label of its own glued by a separator
    // ("abcd1234;login:") ends before that separator.
    for (Regex::Match& m : found) {
        const qsizetype from = m.groupStarts[value];
        qsizetype i = m.groupEnds[value];
        if (i - from < 2 || line[i - 1] != u':')
            continue;
        --i;
        while (i > from && line[i - 1].isLetter())
            --i;
        if (i < m.groupEnds[value] - 1 && i > from && isValueSeparator(line[i - 1]))
            m.groupEnds[value] = m.end = withoutSeparatorBefore(line, from, i);
    }
    // A value cut short by the next label ("pin::pin: 1234") is no value.
    found.removeIf([](const Regex::Match& m) { return m.groupEnds[value] - m.groupStarts[value] < 4; });
    return found;
}

// Twelve or more words of the seed-phrase list in a row, split only by
// blanks, line breaks and list numbers: a wallet's recovery phrase written
// without a label ("legal winner thank ...", or "1. abandon" on 12 lines).
// Each line's stretch of the run is masked whole, so a numbered list keeps
// its numbers. Prose breaks such a run within a few words (the, and, is ...
// are not on the list), and a list of things is split by commas.
QList<Replacement> seedPhrases(const QString& text, const Replace& replace)
{
    // A word already masked or swapped for a placeholder (the vault swaps
    // the words it knows before the search) still counts towards the run.
    struct Word {
        qsizetype start;
        qsizetype end;
        bool sealed;
    };
    QList<Replacement> found;
    QList<Word> run;
    const QStringView view(text);
    const auto flush = [&] {
        if (run.size() >= 12) {
            // Each stretch of words in clear on one line becomes one finding.
            for (qsizetype i = 0; i < run.size();) {
                if (run[i].sealed) {
                    ++i;
                    continue;
                }
                qsizetype j = i;
                while (j + 1 < run.size() && !run[j + 1].sealed
                       && !view.mid(run[j].end, run[j + 1].start - run[j].end).contains(u'\n'))
                    ++j;
                const QString value = text.mid(run[i].start, run[j].end - run[i].start);
                found.append({run[i].start, run[j].end, replace(value, Label::redacted)});
                i = j + 1;
            }
        }
        run.clear();
    };
    const auto glued = [&text](qsizetype at) {
        if (at < 0 || at >= text.size())
            return false;
        const QChar c = text[at];
        return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'[' || c == u']' || c == u'{' || c == u'}'
               || c.isMark();
    };
    const auto add = [&](qsizetype start, qsizetype end, bool sealed) {
        if (!run.isEmpty() && !isSeedGap(view.mid(run.last().end, start - run.last().end)))
            flush();
        run.append({start, end, sealed});
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if ((text[i] == u'[' || text[i] == u'{') && gates::mayHoldLabel(view.mid(i, 24))) {
            const std::optional<Regex::Match> m = ex().labelOrPlaceholder.find(text.mid(i, 24));
            if (m && m->start == 0 && !glued(i - 1) && !glued(i + m->end)) {
                add(i, i + m->end, true);
                i += m->end;
                continue;
            }
        }
        if (!text::isAsciiLetter(text[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && text::isAsciiLetter(text[end].unicode()))
            ++end;
        if (!glued(i - 1) && !glued(end) && SeedWords::isWord(view.mid(i, end - i)))
            add(i, end, false);
        else
            flush();
        i = end;
    }
    flush();
    return found;
}

// Tables with a column named for passwords, in Markdown, tab- or
// comma-separated form ("| Site | User | Password |", "site,user,password"):
// the cells of that column in the rows below the header, to the end of the
// table (a line without the separator).
QList<Replacement> tableColumns(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    const qsizetype n = text.size();
    QChar sep;
    int column = -1;
    bool codes = false;
    // The separators of the line before: a table's header is its first row
    // ("| API key | [[Publish#API key]] |" further down names no column).
    QList<QChar> before;
    for (qsizetype lineStart = 0; lineStart < n;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        // Commas and semicolons are prose's too: a line of them before a
        // header says nothing.
        const QList<QChar> previous = std::exchange(before, {});
        for (const QChar candidate : {QChar(u'|'), QChar(u'\t')}) {
            if (line.contains(candidate))
                before.append(candidate);
        }
        if (column >= 0 && !line.contains(sep))
            column = -1;
        if (column >= 0) {
            const auto cells = cellsOf(text, lineStart, lineEnd, sep);
            if (column < cells.size()) {
                const auto [from, to] = trimmedCell(text, cells[column]);
                const QString value = text.mid(from, to - from);
                const bool rule = std::all_of(value.cbegin(), value.cend(),
                                              [](QChar c) { return c == u'-' || c == u':' || c == u'='; });
                if (!value.isEmpty() && !rule && !leftAlone(value) && (!codes || ex().digitsOnly.contains(value)))
                    found.append({from, to, replace(value, Label::redacted)});
            }
        } else if (line.size() <= 240) {
            for (const QChar candidate : {QChar(u'|'), QChar(u'\t'), QChar(u';'), QChar(u',')}) {
                if (!line.contains(candidate))
                    continue;
                if (previous.contains(candidate))
                    break;
                const auto cells = cellsOf(text, lineStart, lineEnd, candidate);
                for (qsizetype c = 0; c < cells.size() && column < 0; ++c) {
                    const auto [from, to] = trimmedCell(text, cells[c]);
                    if (to - from == 0 || to - from > 24)
                        continue;
                    if (!mayNameColumn(QStringView(text).mid(from, to - from))
                        || !gates::mayNameColumn(QStringView(text).mid(from, to - from)))
                        continue;
                    const QString cell = text.mid(from, to - from);
                    if (passwordHeader().matchesWhole(cell) || codeHeader().matchesWhole(cell)) {
                        column = int(c);
                        codes = !passwordHeader().matchesWhole(cell);
                        sep = candidate;
                    }
                }
                break;
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

// A password written in a sentence about logging in, without a label of its
// own: "Login for the router admin page is admin and Xk8#pQ2wz7", "Anmeldung
// mit Benutzer admin und Eltern#Haus55". Each word shaped like a password in
// such a sentence is masked, except one named as the user ("user
// jsmith42"). A line ending in ":" that names a login carries its sentence
// on to the next line ("Router login:" / "admin / Xk8#pQ2wz7").
QList<Replacement> loginSentencePasswords(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    bool carried = false;
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const bool carry = carried;
        const bool labelLine = endsInColon(line);
        carried = false;
        const bool shaped = holdsPasswordShapedRun(line);
        if (shaped || labelLine) {
            const QList<qsizetype> logins = loginWordsIn(line);
            carried = labelLine && !logins.isEmpty();
            for (qsizetype from = 0; shaped && from < line.size();) {
                qsizetype end = sentenceEnd(line, from);
                qsizetype next = end;
                while (next < line.size() && !line[next].isSpace())
                    ++next;
                if (next <= from)
                    next = line.size();
                const bool aboutLogin = (from == 0 && carry)
                                        || std::any_of(logins.cbegin(), logins.cend(),
                                                       [&](qsizetype at) { return at >= from && at < next; });
                QString before;
                for (qsizetype i = from; aboutLogin && i < end;) {
                    while (i < end && line[i].isSpace())
                        ++i;
                    qsizetype j = i;
                    while (j < end && !line[j].isSpace())
                        ++j;
                    if (j == i)
                        break;
                    // "... and Hunter2024!": the mark that ends the sentence
                    // is glued to the word; a password often ends in one.
                    while (j == end && j < line.size() && (line[j] == u'!' || line[j] == u'?'))
                        end = ++j;
                    // The word without the quotes and punctuation around it.
                    qsizetype a = i;
                    qsizetype b = j;
                    while (a < b && QStringView(u"\"'“‘«([<").contains(line[a]))
                        ++a;
                    while (b > a && QStringView(u".,;:)\"'”’»]>").contains(line[b - 1]))
                        --b;
                    // "PASSWORD=x", "user:x": the value after a name's sign,
                    // the name standing before it as a word would.
                    QString named = before;
                    for (qsizetype k = a; k < b; ++k) {
                        const QChar c = line[k];
                        if (c == u'=' || c == u':') {
                            if (k > a && k + 1 < b && line[k + 1] != u'/') {
                                named = line.mid(a, k - a).toString().toLower();
                                a = k + 1;
                            }
                            break;
                        }
                        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
                            break;
                    }
                    while (a < b && QStringView(u"\"'`").contains(line[a]))
                        ++a;
                    const QString word = line.mid(a, b - a).toString();
                    // "--mode <standard|e2ee>": what to type, in documentation;
                    // "[[Encryption\|Password]]": a link's target and its words.
                    const QString raw = line.mid(i, j - i).toString();
                    const bool placeholder = isDocumentationPlaceholder(raw) || raw.startsWith(QLatin1StringView("[["))
                                             || raw.contains(QLatin1StringView("]]"));
                    if (!word.isEmpty() && !placeholder && !userWords().contains(named)
                        && looksLikePasswordInProse(word))
                        found.append({lineStart + a, lineStart + b, replace(word, Label::redacted)});
                    // "x1;login: jane": the name after the last separator.
                    QStringView piece = withoutClosingPunctuation(line.mid(i, j - i));
                    for (qsizetype k = piece.size() - 2; k > 0; --k) {
                        if (isValueSeparator(piece[k])) {
                            piece = piece.mid(k + 1);
                            break;
                        }
                    }
                    const QString w = piece.toString().toLower();
                    const bool hasWord =
                        std::any_of(w.cbegin(), w.cend(), [](QChar c) { return c.isLetterOrNumber(); });
                    if (!isLinkWord(w) && hasWord)
                        before = w;
                    i = j;
                }
                from = next;
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

// A phrase on the lines after its label ("Recovery phrase:" / "tiger ocean
// maple rocket"): the next line that is not blank and, when that holds only
// a word or two, the lines after it as long as they go on as such a list.
QList<Replacement> phrasesAfterLabelLines(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    const QStringView view(text);
    int following = 0; // lines of the phrase still to come; -1: its first
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView raw = view.mid(lineStart, lineEnd - lineStart);
        if (following == 0 && !endsInColon(raw)) {
            lineStart = lineEnd + 1;
            continue;
        }
        const QStringView line = text::trimHorizontal(raw);
        const qsizetype offset = lineStart + (line.data() - raw.data());
        if (following != 0) {
            const qsizetype mark = afterListMark(line);
            const QStringView words = line.mid(mark);
            const qsizetype count = words.split(u' ', Qt::SkipEmptyParts).size();
            const bool listed =
                following < 0 || (count >= 1 && count <= 2 && !words.contains(u':') && !words.contains(u'='));
            // One blank line may stand between the label and its phrase.
            if (line.isEmpty() && following == -1) {
                following = -2;
                lineStart = lineEnd + 1;
                continue;
            }
            if (!listed || line.isEmpty()) {
                following = 0;
            } else {
                const QString value = words.toString();
                const bool sealed = leftAlone(value);
                if (!sealed)
                    found.append({offset + mark, offset + line.size(), replace(value, Label::redacted)});
                // A phrase on one line ends there; one word to a line goes on
                // as a list. A first line masked before says nothing of its
                // words unless it is numbered or bulleted as a list's.
                const bool list = sealed ? mark > 0 : count < 3;
                following = following >= 0 ? following - 1 : list ? 23 : 0;
                lineStart = lineEnd + 1;
                continue;
            }
        }
        if ((line.endsWith(u':') || line.endsWith(QChar(0xFF1A))) && holdsPhraseStem(line)
            && ex().phraseLabelLine.contains(line.toString()))
            following = -1;
        lineStart = lineEnd + 1;
    }
    return found;
}

// The stretches of `value` (which begins at `start`) between its
// placeholders, without the blanks around them, each replaced on its own.
QList<Replacement> aroundPlaceholders(const QString& value, qsizetype start, const QString& label,
                                      const Replace& replace)
{
    QList<Replacement> found;
    qsizetype from = 0;
    const auto stretch = [&](qsizetype to) {
        const QStringView part = text::trimHorizontal(QStringView(value).mid(from, to - from));
        if (std::any_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLetterOrNumber(); })) {
            const qsizetype at = part.data() - value.constData();
            found.append({start + at, start + at + part.size(), replace(part.toString(), label)});
        }
    };
    // Placeholders found by hand ("{{secret_", digits, "}}"): most values
    // here are one placeholder and nothing else.
    for (qsizetype at = value.indexOf(kPlaceholderStart); at >= 0; at = value.indexOf(kPlaceholderStart, at + 1)) {
        qsizetype end = at + kPlaceholderStart.size();
        const qsizetype digits = end;
        while (end < value.size() && value[end] >= u'0' && value[end] <= u'9')
            ++end;
        if (end == digits || !QStringView(value).mid(end).startsWith(QLatin1StringView("}}")))
            continue;
        stretch(at);
        from = end + 2;
        at = from - 1;
    }
    stretch(value.size());
    return found;
}

const text::Regex& columnHeaderExpression(bool codes) { return codes ? codeHeader().get() : passwordHeader().get(); }

// --- scanners -------------------------------------------------------------------

QList<Replacement> scanAssignments(const QString& text, const text::Regex& expression, int group, qsizetype minLength,
                                   const QString& label, const Replace& replace)
{
    QList<Replacement> found;
    for (const Regex::Match& m : expression.findAll(text)) {
        if (!m.hasGroup(group))
            continue;
        const QString value = m.group(group);
        if (!looksLikeToken(value, minLength) || leftAlone(value))
            continue;
        if (group == 2) {
            if (ex().leadingFraction.contains(value) || keptAsIdentifier(text, m.start, value))
                continue;
            // The key before "=" or ":": a tracking parameter of a link
            // ("?si=", "&feature=") is no secret. The 40 units before the
            // value's match, less the sign itself.
            const qsizetype anchor = m.start + 1;
            const qsizetype from = std::max<qsizetype>(0, anchor - 40);
            QString before = text.mid(from, anchor - from);
            before.chop(1);
            const QStringList words = wordsOf(before);
            if (!words.isEmpty()) {
                const QString& key = words.last();
                const QString context = dropLastCharacters(before, text::graphemeCount(key));
                if (!context.isEmpty() && (context.endsWith(u'?') || context.endsWith(u'&'))
                    && trackingParameters().contains(key.toLower()))
                    continue;
            }
        }
        found.append({m.groupStarts[group], m.groupEnds[group], replace(value, label)});
    }
    return found;
}

} // namespace kestrin::Redactor
