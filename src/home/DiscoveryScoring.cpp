// Discover's lexical half: tokens, document frequencies, the pair score and
// the excerpt the semantic search is run with.
#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "home/Discovery.h"

#include <QStringList>

#include <cmath>

namespace kestrin {

namespace {

// Where the first address in `word` (a run without white space) starts, or
// the word's end: "http://" or "https://" with something after it, or
// "www." with something after it. An address runs to the end of its word.
qsizetype addressStart(QStringView word)
{
    for (qsizetype at = 0; at + 4 < word.size(); ++at) {
        const QStringView rest = word.mid(at);
        for (const QLatin1StringView start :
             {QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("www.")}) {
            if (rest.size() > start.size() && rest.startsWith(start))
                return at;
        }
    }
    return word.size();
}

// Hands `take` each run of `s` without white space (as "\s+" separates
// them), in order, while it asks for more.
template <typename Take> void forEachRunWithoutSpace(QStringView s, Take take)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        if (text::isExpressionSpace(s[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && !text::isExpressionSpace(s[i]))
            ++i;
        if (!take(s.mid(start, i - start)))
            return;
    }
}

// One suffix at most, and only when 4 characters remain; `length` is the
// word's in characters.
QString stem(const QString& word, qsizetype length)
{
    for (const QLatin1String suffix : {QLatin1String("ing"), QLatin1String("es"), QLatin1String("s")}) {
        if (word.endsWith(suffix) && length - suffix.size() >= 4)
            return word.chopped(suffix.size());
    }
    return word;
}

// The characters of a word of letters. Below U+0300 every letter is a
// character of its own; past it a letter may join the one before (Thai's
// vowel signs, Hangul's jamo) or take two units.
qsizetype characters(QStringView word)
{
    for (const QChar c : word)
        if (c.unicode() >= 0x300)
            return text::graphemeCount(word.toString());
    return word.size();
}

QSet<QString> noteTokens(const Note& note, qsizetype bodyLimit)
{
    return Discovery::tokens(note.title + u' ' + (bodyLimit < 0 ? note.body.toString() : note.body.left(bodyLimit)));
}

} // namespace

const QSet<QString>& Discovery::stopwords()
{
    static const QSet<QString> words = [] {
        const QString all = QStringLiteral(
            "the and for are was with that this from have what where when which who how can could get got does did "
            "about you your not all any into out just like more some also than then them they will would there their "
            "were been being only very much many most other over such after before using used use make made new good "
            "best free list notes note link links http https www com really something thing things want need know "
            "think time year years today week month");
        const QStringList list = all.split(u' ');
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return words;
}

QList<Discovery::Word> Discovery::words(const QString& text)
{
    const QString lower = text.toLower();
    QList<Word> out;
    const auto takeLetterRuns = [&out](QStringView part) {
        const qsizetype n = part.size();
        qsizetype len = 0;
        for (qsizetype i = 0; i < n;) {
            if (!text::isLetterCategory(text::codePointAt(part, i, &len))) {
                i += len;
                continue;
            }
            const qsizetype start = i;
            for (i += len; i < n && text::isLetterCategory(text::codePointAt(part, i, &len));)
                i += len;
            if (i - start < 4) // fewer units, fewer characters
                continue;
            const QStringView run = part.mid(start, i - start);
            const qsizetype length = characters(run);
            if (length < 4)
                continue;
            QString word = run.toString();
            if (stopwords().contains(word))
                continue;
            QString stemmed = stem(word, length);
            out.append(Word{std::move(word), std::move(stemmed)});
        }
    };
    // The runs of letters of each run without white space, up to its address.
    forEachRunWithoutSpace(lower, [&takeLetterRuns](QStringView run) {
        takeLetterRuns(run.left(addressStart(run)));
        return true;
    });
    return out;
}

QSet<QString> Discovery::tokens(const QString& text)
{
    QSet<QString> out;
    for (const Word& word : words(text))
        out.insert(word.stem);
    return out;
}

Discovery::Frequencies Discovery::documentFrequency(const QList<Note>& notes)
{
    Frequencies f;
    for (const Note& note : notes) {
        const QSet<QString> set = noteTokens(note, 1500);
        f.tokens.insert(note.id, set);
        for (const QString& t : set)
            ++f.df[t];
    }
    f.n = notes.isEmpty() ? 1.0 : double(notes.size());
    return f;
}

double Discovery::pairScore(const Note& a, const Note& b, const Frequencies& f)
{
    return pairScore(a, tokens(a.title), b, f);
}

double Discovery::pairScore(const Note& a, const QSet<QString>& aTitleStems, const Note& b, const Frequencies& f)
{
    const auto setOf = [&f](const Note& note) {
        const auto it = f.tokens.constFind(note.id);
        return it != f.tokens.cend() ? it.value() : noteTokens(note, -1);
    };
    const QSet<QString> aStems = setOf(a);
    const QSet<QString> bStems = setOf(b);
    // The stems both hold, walked without copying either set.
    const bool aSmaller = aStems.size() <= bStems.size();
    const QSet<QString>& fewer = aSmaller ? aStems : bStems;
    const QSet<QString>& more = aSmaller ? bStems : aStems;
    const QSet<QString> bTitleStems = tokens(b.title);
    const double cutOff = std::log(f.n / 70.0);
    double score = 0;
    for (const QString& t : fewer) {
        if (!more.contains(t))
            continue;
        const double w = std::log(f.n / double(f.df.value(t, 0) + 1));
        if (w > cutOff)
            score += aTitleStems.contains(t) || bTitleStems.contains(t) ? 2 * w : w;
    }
    return score;
}

QString Discovery::excerpt(const Note& note)
{
    // The words of the title, ". " and the body without its addresses, as
    // splitting them at "\s+" would give them; only as much of the body is
    // read as 80 words take.
    constexpr int most = 80;
    QStringList words;
    const auto take = [&words](QStringView from, bool withoutAddresses) {
        forEachRunWithoutSpace(from, [&words, withoutAddresses](QStringView word) {
            if (withoutAddresses)
                word = word.left(addressStart(word));
            if (!word.isEmpty())
                words.append(word.toString());
            return words.size() < most;
        });
    };
    take(QString(note.title + QStringLiteral(". ")), false);
    take(note.body.toString(), true);
    return words.join(u' ');
}

} // namespace kestrin
