// The ranker's score and its stable order.
#include "models/Ranker.h"

#include "text/Graphemes.h"
#include "notes/index/RecencyBoost.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace kestrin::Ranker {
namespace {

// A cluster belongs to a word when its first code point is a letter or a
// number; the marks that follow it in the cluster go with it.
bool startsWithLetterOrNumber(const QString& s, qsizetype at)
{
    UChar32 c = 0;
    const auto* units = reinterpret_cast<const UChar*>(s.constData());
    int32_t i = int32_t(at);
    // Reads a surrogate pair as one code point, so letters outside the basic plane are classed
    // correctly. `at` must lie inside the string; words() passes only the start of an existing
    // cluster.
    U16_NEXT(units, i, int32_t(s.size()), c);
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Words of `s` split at every cluster that is neither a letter nor a number.
QStringList words(const QString& s)
{
    QStringList out;
    if (s.isEmpty())
        return out;
    UErrorCode status = U_ZERO_ERROR;
    // Each thread creates its iterator once and reuses it, since setText() changes its state and
    // it can't be shared. Without an iterator there are no words, so every title overlap is 0.
    thread_local std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!clusters)
        return out;
    // This wraps the characters of `s` without copying them. The iterator outlives both, so each
    // call must set its own text before moving it.
    const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(s.constData()), int32_t(s.size()));
    clusters->setText(text);
    // -1 means that no word is open. In "to-do" a word opens at 0, the hyphen at 2 closes it as
    // "to", and the next opens at 3.
    qsizetype wordStart = -1;
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
        if (startsWithLetterOrNumber(s, start)) {
            if (wordStart < 0)
                wordStart = start;
        } else if (wordStart >= 0) {
            out.append(s.mid(wordStart, start - wordStart));
            wordStart = -1;
        }
    }
    // A word that runs to the end of the text has no separator to close it.
    if (wordStart >= 0)
        out.append(s.mid(wordStart));
    return out;
}

// The stems of the question's words of 4 or more characters, in order.
QStringList stems(const QString& question)
{
    QStringList out;
    for (const QString& word : words(question.toLower())) {
        const qsizetype length = text::graphemeCount(word);
        // Cutting up to three characters lets inflected forms match, but at least four stay:
        // "pricing" becomes "pric", which also finds "price", and "ideas" becomes "idea". Lengths
        // count graphemes, not UTF-16 units.
        if (length >= 4)
            out.append(text::graphemePrefix(word, std::max<qsizetype>(4, length - 3)));
    }
    return out;
}

double overlap(const QStringList& stems, const QString& title)
{
    // A question with only short words has no stems; returning here avoids dividing 0 by 0.
    if (stems.isEmpty())
        return 0;
    const QString lowered = title.toLower();
    qsizetype matches = 0;
    for (const QString& stem : stems) {
        // A stem may match anywhere, even inside a longer word. The stems "idea" and "pric"
        // against "Pricing notes" give 1 of 2, or 0.5.
        if (lowered.contains(stem))
            ++matches;
    }
    return double(matches) / double(stems.size());
}

} // namespace

double titleOverlap(const QString& question, const QString& title) { return overlap(stems(question), title); }

QList<Ranked> rank(const QList<Candidate>& candidates, const std::optional<QHash<QString, double>>& judge,
                   const QString& question, const QSet<QString>& plannedFolders, double recentIntent,
                   const QDateTime& now)
{
    // Runs from 0.05 at intent 0 to 0.30 at intent 1. With every input at 1 the weights add up to
    // 0.62 + 0.1 + 0.08 + 0.3 + 0.05 + 0.1 = 1.25, the upper bound stated for Ranked::score.
    const double recencyWeight = 0.25 * recentIntent + 0.05;

    // A folder's strength: its three best judged notes, summed, over 3.
    QHash<QString, double> strength;
    if (judge && !judge->isEmpty()) {
        QHash<QString, QList<double>> judged;
        for (const Candidate& c : candidates) {
            const auto p = judge->constFind(c.note.id);
            if (p != judge->cend())
                judged[c.note.folder].append(p.value());
        }
        for (auto it = judged.begin(); it != judged.end(); ++it) {
            QList<double>& ps = it.value();
            std::sort(ps.begin(), ps.end(), std::greater<>());
            double sum = 0;
            for (qsizetype i = 0; i < std::min<qsizetype>(3, ps.size()); ++i)
                sum += ps[i];
            // The divisor stays 3 for folders with fewer judged notes, so one note at 0.9 gives
            // 0.3, while 0.9, 0.8 and 0.7 give 0.8. A single good hit can't lift its folder as
            // much as several.
            strength.insert(it.key(), sum / 3);
        }
    }

    // Computed once because the question is the same for every candidate.
    const QStringList questionStems = stems(question);
    QList<Ranked> out;
    out.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        // Stands for notes the judge left out as well as for a run without a judge: a local score
        // of 0.8 gives 0.4.
        double relevance = 0.5 * c.local;
        if (judge) {
            const auto p = judge->constFind(c.note.id);
            if (p != judge->cend())
                relevance = p.value();
        }
        const double titleMatch = overlap(questionStems, c.note.title);
        // The qualified name is needed because the local weight above hides the function.
        const double recency = kestrin::recencyWeight(c.note.modified, now);
        const auto s = strength.constFind(c.note.folder);
        const double folderTerm = s != strength.cend() ? 0.05 * s.value() : 0.0;
        const double plannedTerm = plannedFolders.contains(c.note.folder) ? 0.1 : 0.0;
        double score = 0.62 * relevance + 0.1 * c.local + 0.08 * titleMatch;
        score += recencyWeight * recency;
        score += folderTerm;
        score += plannedTerm;
        out.append(Ranked{c.note, score, relevance});
    }
    // Equal scores keep the order of the candidates, so the same input gives the same list.
    std::stable_sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    return out;
}

} // namespace kestrin::Ranker
