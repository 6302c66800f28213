// The passes of masking and the loop that runs them. Each pass collects its
// findings on the text the one before it left and rebuilds the text once
// (applyTracked: of overlapping findings the first wins, none may cut a
// label or placeholder). run() repeats the passes until masking the result
// again changes nothing.
#include "privacy/MaskingPasses.h"

#include "text/CharClasses.h"
#include "text/Whitespace.h"
#include "privacy/LineSearch.h"
#include "privacy/MatchGates.h"
#include "privacy/SecretChecksums.h"
#include "privacy/SecretExpressions.h"
#include "privacy/SecretJudgements.h"
#include "privacy/SecretPatterns.h"
#include "privacy/SecretScanners.h"
#include "privacy/StemTable.h"

#include <QSet>

#include <algorithm>

namespace kestrin::Redactor {

using text::Regex;

namespace {

// Beginnings of the labels of the labelled-secrets row.
const StemTable kLabelStems = {"pass", "pw",   "secr", "toke", "api",  "priv",  "pin",   "puk",   "reco",   "otp",
                               "cvv",  "cvc",  "seed", "mnem", "wif",  "wi-f",  "wlan",  "contr", "clav",   "lose",
                               "kenn", "mot ", "mdp",  "codi", "senh", "salas", "paro",  "wach",  "hasl",   "lozi",
                               "adga", "jels", "hesl", "sifr", "phra", "fras",  "herst", "wiede", "geheim", "back"};

QList<Regex::Match> privateKeyMatches(const LazyRegex& regex, const QString& text)
{
    // A begin line with no end line after it would make the lazy search run to
    // the end of the text for each one; nothing can match past the last end
    // line, so the search stops there. The matches are the same.
    if (!text.contains(QLatin1StringView("PRIVATE KEY")))
        return {};
    const QList<Regex::Match> ends = ex().privateKeyEnd.findAll(text);
    if (ends.isEmpty())
        return {};
    const qsizetype limit = ends.last().end;
    if (limit == text.size())
        return regex.findAll(text);
    QList<Regex::Match> found = regex.findAll(text.left(limit));
    for (Regex::Match& m : found)
        m.subject = text;
    return found;
}

QString passPatterns(const QString& input, const Replace& replace)
{
    const std::vector<Pattern>& table = patterns();
    // Private key blocks first and on their own: a block is masked whole even
    // when another finding starts inside its first line (a label glued to
    // it), which would otherwise win the overlap, leave the block's lines to
    // the other scanners and let a later begin line match on the next run.
    QString text = input;
    {
        QList<Replacement> keys;
        const Pattern& p = table[0];
        for (const Regex::Match& m : privateKeyMatches(p.regex, text)) {
            const QString value = m.text();
            // Masked whole even when a label was pasted into it.
            if (!holdsPlaceholder(value))
                keys.append({m.start, m.end, replace(value, p.label)});
        }
        text = applyReplacements(text, std::move(keys));
    }
    QList<Replacement> found;
    // Where the hints' positions would not carry over (a dotted capital I),
    // every row runs on the whole text.
    const bool hinted = !text.contains(QChar(0x130));
    const std::vector<LineRanges> lines = hinted ? hintLines(text) : std::vector<LineRanges>();
    for (size_t row = 1; row < table.size(); ++row) {
        const Pattern& p = table[row];
        QList<Regex::Match> matches;
        if (row == kLabelledRow)
            matches = lineLocalMatches(p.regex, text, kLabelStems, labelledIn, p.gate);
        else if (p.mayHold && p.hints.isEmpty())
            matches = acceptedLineMatches(p.regex, text, p.mayHold);
        else if (p.hints.isEmpty() || !hinted)
            matches = p.regex.findAll(text);
        else if (p.acrossLines)
            matches = std::any_of(hintsOfRow(row).cbegin(), hintsOfRow(row).cend(),
                                  [&](int h) { return !lines[h].isEmpty(); })
                              && (!p.gate || p.gate(text))
                          ? p.regex.findAll(text)
                          : QList<Regex::Match>();
        else if (p.fromHintRun)
            matches = hintedRunMatches(p.regex, text, p.hints, hintsOfRow(row), lines, p.gate);
        else
            matches = hintedLineMatches(p.regex, text, hintsOfRow(row), lines, p.mayHold, p.toNextLine, p.gate);
        for (const Regex::Match& m : matches) {
            if (!m.hasGroup(p.group))
                continue;
            const QString value = m.group(p.group);
            // A phrase some of whose words the vault swapped already (they
            // were secrets of an earlier text): the words between them.
            if (row == kLabelledRow && !value.contains(kRedactedPrefix) && holdsPlaceholder(value)) {
                found.append(aroundPlaceholders(value, m.groupStarts[p.group], p.label, replace));
                continue;
            }
            // "Passwort für das NAS: blaue Katze tanzt leise": the whole phrase.
            if (p.group == 3 && row != kLabelledRow) {
                Regex::Match words = m;
                if (passphraseAfterPassword(text, words)) {
                    found.append({words.groupStarts[3], words.groupEnds[3], replace(words.group(3), p.label)});
                    continue;
                }
            }
            // A variable, a call or a type where code names a secret
            // ("Bearer ${API_TOKEN}", "password: str)"), and a label's own
            // text ("login.password=Passwort"), hold none.
            if (value.isEmpty() || leftAlone(value) || (p.accept && !p.accept(value))
                || (p.acceptMatch && !p.acceptMatch(m)) || isCodeValue(value)
                || namesSecretItself(text, m.groupStarts[p.group], m.groupEnds[p.group]))
                continue;
            found.append({m.groupStarts[p.group], m.groupEnds[p.group], replace(value, p.label)});
        }
    }
    found.append(seedPhrases(text, replace));
    found.append(tableColumns(text, replace));
    found.append(addressPasswords(text, replace));
    found.append(loginSentencePasswords(text, replace));
    found.append(phrasesAfterLabelLines(text, replace));
    return applyReplacements(text, std::move(found));
}

// Matches of the long-token expression. A match is always a whole run of
// token characters (the look-behind rules out a start inside a run, the
// look-ahead an end inside one), so only runs of 32 or more are handed to the
// expression, each with the characters around it; trying the expression at
// every position of a long text costs far more.
QList<Regex::Match> longTokenMatches(const QString& text)
{
    QList<Regex::Match> found;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (!text::isBase64UrlCharacter(text[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && text::isBase64UrlCharacter(text[end].unicode()))
            ++end;
        if (end - i >= 32) {
            const qsizetype from = std::max<qsizetype>(0, i - 2);
            const qsizetype to = std::min(n, end + 2);
            // The region hides the text around it, as a copy of it would.
            if (std::optional<Regex::Match> m = ex().longToken.findIn(text, from, to, from))
                found.append(std::move(*m));
        }
        i = end;
    }
    return found;
}

QString passLongTokens(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    for (const Regex::Match& m : longTokenMatches(text)) {
        const QString value = m.text();
        // "%2F8b9a461d-437e-…_Screenshot": a path percent-encoded, whose
        // escapes run into the words after them.
        const bool escaped = m.start > 0 && text[m.start - 1] == u'%';
        if (escaped || leftAlone(value) || !looksLikeToken(value, 32) || keptAsIdentifier(text, m.start, value))
            continue;
        found.append({m.start, m.end, replace(value, Label::token)});
    }
    return applyReplacements(text, std::move(found));
}

// Lines that can be one word of 8 to 64 characters between blanks: such a
// word without blanks, or a line with another line end inside, which the
// expression judges by its own "^" and "$".
bool mayBeSingleWord(QStringView line)
{
    if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return text::isLineBreak(c); }))
        return true;
    const auto [from, to] = text::withoutEndSpacesOrTabs(line);
    // 64 characters take at most 128 units.
    return to - from >= 8 && to - from <= 128
           && std::none_of(line.begin() + from, line.begin() + to, [](QChar c) { return c.isSpace(); });
}

QString passSingleWordLines(const QString& text, const Replace& replace)
{
    // Lines of plain ASCII are judged without the expression; the rest go to
    // it, searched together as acceptedLineMatches would.
    LineRanges words;
    LineRanges undecided;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        if (mayBeSingleWord(line)) {
            const gates::SingleWord word = gates::singleWordOf(line);
            if (word.verdict == gates::SingleWord::Verdict::Found)
                words.append({start + word.start, start + word.end});
            else if (word.verdict == gates::SingleWord::Verdict::Undecided)
                undecided.append({start, end});
        }
        start = end + 1;
    }
    for (const Regex::Match& m : matchesInLines(ex().singleWordLine, text, undecided)) {
        if (m.hasGroup(1))
            words.append({m.groupStarts[1], m.groupEnds[1]});
    }
    std::sort(words.begin(), words.end());
    QList<Replacement> found;
    for (const auto& [start, end] : words) {
        const QString word = text.mid(start, end - start);
        if (leftAlone(word) || !looksLikeStandaloneSecret(word))
            continue;
        found.append({start, end, replace(word, Label::redacted)});
    }
    return applyReplacements(text, std::move(found));
}

// Where each applied replacement landed in the rebuilt text.
using Placed = QList<std::pair<qsizetype, qsizetype>>;

// The labels and placeholders of a text in order, each as [start, end).
// Where the next "[redacted" and "{{secret_" begin is kept, so that the walk
// costs one search of the text for each.
class LabelWalk {
public:
    explicit LabelWalk(const QString& text)
        : text_(&text), label_(text.indexOf(kRedactedPrefix)), placeholder_(text.indexOf(kPlaceholderStart))
    {
        advance();
    }
    qsizetype start() const { return start_; }
    qsizetype end() const { return end_; }
    void next() { advance(); }

private:
    void advance()
    {
        static const QString labels[] = {Label::redacted, Label::key,  Label::token, Label::privateKey,
                                         Label::code,     Label::card, Label::iban};
        start_ = end_ = -1;
        while (start_ < 0 && (label_ >= 0 || placeholder_ >= 0)) {
            if (label_ >= 0 && (placeholder_ < 0 || label_ < placeholder_)) {
                const qsizetype at = label_;
                for (const QString& l : labels) {
                    if (QStringView(*text_).mid(at).startsWith(l)) {
                        start_ = at;
                        end_ = at + l.size();
                        break;
                    }
                }
                label_ = text_->indexOf(kRedactedPrefix, start_ >= 0 ? end_ : at + 1);
            } else {
                const qsizetype at = placeholder_;
                qsizetype end = at + kPlaceholderStart.size();
                const qsizetype digits = end;
                while (end < text_->size() && (*text_)[end] >= u'0' && (*text_)[end] <= u'9')
                    ++end;
                if (end > digits && QStringView(*text_).mid(end).startsWith(QLatin1StringView("}}"))) {
                    start_ = at;
                    end_ = end + 2;
                }
                placeholder_ = text_->indexOf(kPlaceholderStart, start_ >= 0 ? end_ : at + 1);
            }
        }
    }

    const QString* text_;
    qsizetype label_;
    qsizetype placeholder_;
    qsizetype start_ = -1;
    qsizetype end_ = -1;
};

QString applyTracked(const QString& text, QList<Replacement> replacements, Placed* placed)
{
    if (replacements.isEmpty())
        return text;
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    // Labels and placeholders already in the text, in order: a finding that
    // begins or ends inside one would splice it, so it is dropped.
    LabelWalk labels(text);
    for (const Replacement& r : replacements) {
        // A range outside the text is never applied.
        if (r.start < cursor || r.end < r.start || r.end > text.size())
            continue;
        // Labels before the end of `r`: each lies before it, inside it or
        // across one of its ends. Those that `r` covers are passed over
        // only when it is applied.
        while (labels.start() >= 0 && labels.end() <= r.start)
            labels.next();
        bool cuts = false;
        LabelWalk ahead = labels;
        for (; ahead.start() >= 0 && ahead.start() < r.end; ahead.next()) {
            if ((r.start > ahead.start() && r.start < ahead.end()) || (r.end > ahead.start() && r.end < ahead.end())) {
                cuts = true;
                break;
            }
        }
        if (cuts)
            continue;
        labels = ahead;
        out += QStringView(text).mid(cursor, r.start - cursor);
        if (placed)
            placed->append({out.size(), out.size() + r.text.size()});
        out += r.text;
        cursor = r.end;
    }
    out += QStringView(text).mid(cursor);
    return out;
}

// An ISBN-13 (978 or 979, and its own check digit) can pass the Luhn check
// of a card; it is a book, not a card.
bool isIsbn(const QString& value)
{
    QList<int> digits;
    for (QChar c : value) {
        if (c.isDigit())
            digits.append(c.digitValue());
    }
    if (digits.size() != 13 || digits[0] != 9 || digits[1] != 7 || (digits[2] != 8 && digits[2] != 9))
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < 13; ++i)
        sum += digits[i] * (i % 2 == 0 ? 1 : 3);
    return sum % 10 == 0;
}

// Lines that can hold a card number: 13 digits or more, counting every unit
// outside ASCII as one (digits of other scripts count too).
bool mayHoldCard(QStringView line)
{
    qsizetype digits = 0;
    for (QChar c : line) {
        if ((c.unicode() >= 0x80 || (c >= u'0' && c <= u'9')) && ++digits >= 13)
            return true;
    }
    return false;
}

// Whether the digits at [start, end) of `text` are part of a number or an
// address rather than a card: the decimals of a number ("109.11016949152543%"),
// a number with decimals of its own, or a part of an address's path
// ("twitter.com/…/status/1542528399851274240").
bool partOfNumberOrAddress(const QString& text, qsizetype start, qsizetype end)
{
    const auto digit = [&text](qsizetype i) { return i >= 0 && i < text.size() && text[i].isDigit(); };
    if (start >= 2 && text[start - 1] == u'.' && digit(start - 2))
        return true;
    if (end + 1 < text.size() && text[end] == u'.' && digit(end + 1))
        return true;
    if (start == 0 || text[start - 1] != u'/')
        return false;
    qsizetype from = start;
    while (from > 0 && !text[from - 1].isSpace() && text[from - 1] != u'(' && text[from - 1] != u'<')
        --from;
    return QStringView(text).mid(from, start - from).contains(QLatin1StringView("://"));
}

// The first digit of a card's number names its network: 2 to 6 (Mastercard,
// Amex, Diners, JCB, Visa, Discover, Maestro, UnionPay), 8 (RuPay) and 9792
// (Troy). A number led by another (a timestamp in milliseconds, an id) is
// none.
bool hasCardNetwork(QStringView digits)
{
    const QChar first = digits.isEmpty() ? QChar() : digits[0];
    if (first >= u'2' && first <= u'6')
        return true;
    return first == u'8' || digits.startsWith(u"9792");
}

QString passCards(const QString& text, const Replace& replace, Placed* placed)
{
    QList<Replacement> found;
    for (const Regex::Match& m : acceptedLineMatches(ex().card, text, mayHoldCard, gates::holdsCardDigits)) {
        // The expression may take the blank or dash after the last digit; it
        // belongs to the text around the number, not to the number.
        qsizetype end = m.end;
        while (end > m.start && (text[end - 1] == u' ' || text[end - 1] == u'-'))
            --end;
        // A number of more than 19 digits in groups (a parcel's tracking
        // number) holds no card; a date after a card ("09/27") ends its run.
        qsizetype digits = 0;
        for (qsizetype k = m.start; k < text.size(); ++k) {
            if (text[k].isDigit())
                ++digits;
            else if (!((text[k] == u' ' || text[k] == u'-') && k + 1 < text.size() && text[k + 1].isDigit()))
                break;
        }
        if (digits > 19)
            continue;
        QString value = text.mid(m.start, end - m.start);
        // Digits after the card ("4111 ... 1111 09 27") join its match; the
        // card is the longest run of whole groups that passes the check.
        while (!luhnValid(value)) {
            qsizetype cut = value.size() - 1;
            while (cut > 0 && value[cut] != u' ' && value[cut] != u'-')
                --cut;
            while (cut > 0 && (value[cut - 1] == u' ' || value[cut - 1] == u'-'))
                --cut;
            if (cut <= 0)
                break;
            value.truncate(cut);
        }
        end = m.start + value.size();
        if (leftAlone(value) || !luhnValid(value) || isIsbn(value) || !hasCardNetwork(value)
            || partOfNumberOrAddress(text, m.start, end))
            continue;
        found.append({m.start, end, replace(value, Label::card)});
        // The three-digit security code written after the card on its line
        // ("4111 ... 09/27 737"), with or without a label.
        const qsizetype lineEnd = text.indexOf(u'\n', end);
        const QString rest = text.mid(end, std::min<qsizetype>(40, (lineEnd < 0 ? text.size() : lineEnd) - end));
        if (const std::optional<Regex::Match> cvv = ex().cvvAfterCard.find(rest); cvv && cvv->hasGroup(1)) {
            const QString code = cvv->group(1);
            found.append({end + cvv->groupStarts[1], end + cvv->groupEnds[1], replace(code, Label::redacted)});
        }
    }
    return applyTracked(text, std::move(found), placed);
}

// Lines that can hold an IBAN: two capitals and two digits in a row, where a
// unit outside ASCII may be a digit (digits of other scripts count too).
bool mayHoldIban(QStringView line)
{
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const auto digit = [](QChar c) { return c.unicode() >= 0x80 || (c >= u'0' && c <= u'9'); };
    for (qsizetype i = 0; i + 3 < line.size(); ++i) {
        if (upper(line[i]) && upper(line[i + 1]) && digit(line[i + 2]) && digit(line[i + 3]))
            return true;
    }
    return false;
}

QString passIbans(const QString& text, const Replace& replace, Placed* placed)
{
    QList<Replacement> found;
    for (const Regex::Match& m : acceptedLineMatches(ex().iban, text, mayHoldIban, gates::holdsIbanStart)) {
        const QString value = m.text();
        if (leftAlone(value) || !ibanValid(value))
            continue;
        found.append({m.start, m.end, replace(value, Label::iban)});
    }
    return applyTracked(text, std::move(found), placed);
}

// A character of either base64 alphabet: what an assignment's value is made of.
bool isValueUnit(QChar c) { return text::isBase64UrlCharacter(c.unicode()) || text::isBase64Character(c.unicode()); }

// Whether a card's or IBAN's label can change what the scanners before them
// saw: it touches a run of token or value characters (which the digits had
// joined or split), or it stands on a line the context scanner weighed (inside
// a window, or naming a context word). Lines the scanner passed over with no
// window and no context word are judged the same whatever they hold.
bool labelsMatter(const QString& text, const Placed& placed, const QSet<qsizetype>& weighedLines)
{
    qsizetype line = 0;
    qsizetype counted = 0;
    for (const auto& [start, end] : placed) {
        if ((start > 0 && isValueUnit(text[start - 1])) || (end < text.size() && isValueUnit(text[end])))
            return true;
        line += QStringView(text).mid(counted, start - counted).count(u'\n');
        counted = start;
        if (weighedLines.contains(line))
            return true;
    }
    return false;
}

QString runOnce(const QString& input, const Replace& replace)
{
    if (input.isEmpty())
        return input;
    QString text = input;
    // Card numbers and IBANs are looked for last, after the scanners that
    // judge values by their neighbours and lines by their length and window.
    // Their labels can change what those scanners see (a token no longer
    // joined to the digits, a shorter line inside a window), so when a label
    // landed where it matters those scanners run again until nothing changes:
    // masking a masked text must give the same text. The fixed patterns and
    // the single-word lines cannot be changed by such a label and run once.
    for (int round = 0; round < 8; ++round) {
        if (round == 0)
            text = passPatterns(text, replace);
        if (gates::mayHoldAssignment(text))
            text =
                applyReplacements(text, scanAssignments(text, ex().assignment.get(), 2, 16, Label::redacted, replace));
        text = passLongTokens(text, replace);
        if (round == 0)
            text = passSingleWordLines(text, replace);
        QSet<qsizetype> weighedLines;
        text = applyReplacements(text, scanContext(text, Label::redacted, replace, &weighedLines));
        Placed cards;
        Placed ibans;
        text = passCards(text, replace, &cards);
        const bool cardsMatter = labelsMatter(text, cards, weighedLines);
        text = passIbans(text, replace, &ibans);
        if (!cardsMatter && !labelsMatter(text, ibans, weighedLines))
            break;
    }
    return text;
}

} // namespace

// A label can also change what the scanners see before it: a masked value no
// longer ends a labelled line's value early, a masked line no longer uses up a
// window. Masking is repeated until nothing changes, so that no secret the
// second look would find stays in the clear and masking a masked text gives
// the same text. A text without secrets is looked at once.
QString run(const QString& input, const Replace& replace)
{
    QString text = runOnce(input, replace);
    for (int round = 0; round < 8 && text != input; ++round) {
        QString again = runOnce(text, replace);
        if (again == text)
            break;
        text = std::move(again);
    }
    return text;
}

QString applyReplacements(const QString& text, QList<Replacement> replacements)
{
    return applyTracked(text, std::move(replacements), nullptr);
}

} // namespace kestrin::Redactor
