// The letter tables parsed once, and a text weighed against each language: a
// model of pairs of letters, each pair's count eked out by its second letter's
// (more so after a letter many different ones follow, as in Witten and Bell's
// smoothing), and a letter never seen in a language weighed by whether the
// language writes its script at all.
#include "text/TextLikelihood.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kestrin::text {

namespace {

struct LanguageTable {
    const char* language;
    qint64 total;
    // Small letters and capitals by what precedes them (see the table).
    int shapes[8];
    const char8_t* letters;
    const char8_t* pairs;
};

const LanguageTable kLanguages[] = {
#include "text/LetterFrequencies.inc"
};

constexpr char32_t kBoundary = U'_';

// The scripts a letter may belong to, and about how many letters each has.
enum Script { latin, greek, cyrillic, hebrew, arabic, kana, han, hangul, other, scriptCount };
constexpr std::array<double, scriptCount> kScriptSize = {600, 150, 300, 90, 250, 200, 21000, 11172, 50000};

Script scriptOf(char32_t c)
{
    if (c < 0x250 || (c >= 0x1E00 && c < 0x1F00))
        return latin;
    if ((c >= 0x370 && c < 0x400) || (c >= 0x1F00 && c < 0x2000))
        return greek;
    if (c >= 0x400 && c < 0x530)
        return cyrillic;
    if (c >= 0x590 && c < 0x600)
        return hebrew;
    if (c >= 0x600 && c < 0x700)
        return arabic;
    if (c >= 0x3040 && c <= 0x30FF)
        return kana;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF))
        return han;
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
        return hangul;
    return other;
}

struct Letter {
    double count = 0;
    double followers = 0; // different letters seen after it
};

struct Model {
    QByteArray language;
    double total = 0;
    double kinds = 0; // different letters seen
    QHash<char32_t, Letter> letters;
    QHash<quint64, double> pairs;
    std::array<bool, scriptCount> writes{}; // scripts it has letters of
    std::array<double, 8> shapes{};
};

quint64 pairKey(char32_t a, char32_t b) { return quint64(a) << 32 | b; }

// "x12/5,yz3": entries of one or two letters, each followed by its numbers.
template <typename Add> void parseEntries(const char8_t* table, Add&& add)
{
    const QList<uint> units = QString::fromUtf8(table).toUcs4();
    QList<char32_t> letters;
    QList<qint64> numbers;
    bool inNumber = false;
    for (qsizetype i = 0; i <= units.size(); ++i) {
        const char32_t c = i < units.size() ? char32_t(units[i]) : U',';
        if (c >= U'0' && c <= U'9') {
            if (!inNumber)
                numbers.append(0);
            numbers.back() = numbers.back() * 10 + (c - U'0');
            inNumber = true;
        } else if (c == U'/') {
            inNumber = false;
        } else if (c == U',') {
            if (!numbers.isEmpty() && !letters.isEmpty())
                add(letters, numbers);
            letters.clear();
            numbers.clear();
            inNumber = false;
        } else {
            letters.append(c);
        }
    }
}

const QList<Model>& models()
{
    static const QList<Model> all = [] {
        QList<Model> out;
        for (const LanguageTable& t : kLanguages) {
            Model m;
            m.language = t.language;
            m.total = double(t.total);
            std::copy(std::begin(t.shapes), std::end(t.shapes), m.shapes.begin());
            parseEntries(t.letters, [&](const QList<char32_t>& l, const QList<qint64>& n) {
                if (l.size() != 1)
                    return;
                m.letters.insert(l[0], {double(n[0]), n.size() > 1 ? double(n[1]) : 0.0});
                if (QChar::isLetter(l[0]))
                    m.writes[scriptOf(l[0])] = true;
            });
            m.kinds = double(m.letters.size());
            parseEntries(t.pairs, [&](const QList<char32_t>& l, const QList<qint64>& n) {
                if (l.size() == 2)
                    m.pairs.insert(pairKey(l[0], l[1]), double(n[0]));
            });
            out.append(std::move(m));
        }
        return out;
    }();
    return all;
}

// A language that never writes a script still meets a word of it now and
// then, as a name or a quotation: this much less often than its own.
constexpr double kForeignScript = 1e-4;

// The likelihood of a letter or sign by itself: its share of the language's
// letters, eked out for letters never seen by as many sightings as the
// language has different letters, spread over the letters of the script.
double letterProbability(const Model& m, char32_t c)
{
    const Script script = c == kBoundary ? latin : scriptOf(c);
    const double unseen = (m.writes[script] ? 1.0 : kForeignScript) / kScriptSize[script];
    return (m.letters.value(c).count + m.kinds * unseen) / (m.total + m.kinds);
}

// The likelihood of b after a.
double pairLog(const Model& m, char32_t a, char32_t b)
{
    const Letter before = m.letters.value(a);
    const double seen = m.pairs.value(pairKey(a, b));
    const double weight = std::max(before.followers, 1.0);
    return std::log((seen + weight * letterProbability(m, b)) / (before.count + weight));
}

// What precedes a letter, as the table counts it.
enum Before { boundary, capital, small, caseless };

// The likelihood of a letter's being a capital or not after what precedes it.
double shapeLog(const Model& m, Before before, bool upper)
{
    const double u = m.shapes[before * 2], l = m.shapes[before * 2 + 1];
    return std::log(((upper ? u : l) + 1) / (u + l + 2));
}

} // namespace

TextLikelihood TextLikelihood::of(const QString& text)
{
    // As the tables were counted: small letters, every run of other
    // characters one boundary; the signs beyond ASCII are weighed apart.
    const QString whole = text.normalized(QString::NormalizationForm_C);
    QList<char32_t> letters{kBoundary};
    QList<char32_t> signs;
    // Each letter with capitals or small ones: whether it is a capital, after what.
    QList<std::pair<Before, bool>> shapes;
    Before before = boundary;
    for (const uint u : whole.toUcs4()) {
        const char32_t c = char32_t(u);
        if (QChar::category(c) == QChar::Other_Format)
            continue; // invisible marks of direction and joining
        if (QChar::isLetter(c)) {
            const bool upper = QChar::isUpper(c), lower = QChar::isLower(c);
            if (upper || lower)
                shapes.append({before, upper});
            before = upper ? capital : lower ? small : caseless;
            // The Turkish capital dotted I is a small i, not an i and a dot above.
            letters.append(c == 0x130 ? U'i' : QChar::toLower(c));
            continue;
        }
        before = boundary;
        if (c > 0x7F && !QChar::isSpace(c))
            signs.append(c);
        if (letters.back() != kBoundary)
            letters.append(kBoundary);
    }
    if (letters.back() != kBoundary)
        letters.append(kBoundary);
    bool beyondAscii = !signs.isEmpty();
    for (const char32_t c : letters)
        beyondAscii = beyondAscii || c > 0x7F;
    if (!beyondAscii)
        return {};
    TextLikelihood best;
    best.logLikelihood = -std::numeric_limits<double>::infinity();
    for (const Model& m : models()) {
        double sum = 0;
        for (const char32_t sign : signs)
            sum += std::log(letterProbability(m, sign));
        for (const auto& [after, upper] : shapes)
            sum += shapeLog(m, after, upper);
        for (qsizetype i = 1; i < letters.size(); ++i)
            sum += pairLog(m, letters[i - 1], letters[i]);
        if (sum > best.logLikelihood) {
            best.logLikelihood = sum;
            best.language = m.language;
            best.unseenLetters = int(
                std::count_if(letters.cbegin(), letters.cend(), [&](char32_t c) { return !m.letters.contains(c); }));
        }
    }
    return best;
}

} // namespace kestrin::text
