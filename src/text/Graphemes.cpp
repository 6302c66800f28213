// Grapheme cluster boundaries through ICU's character break iterator.
#include "text/Graphemes.h"

#include <algorithm>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace kestrin::text {
namespace {

// Text below U+0300 needs no break iterator: it holds no combining mark,
// joiner or other character that clusters with its neighbours (only controls
// and characters of the "other" break class), so every unit is a cluster
// except that CR LF is one.
struct Units {
    bool above = false;   // a unit at or above U+0300
    bool returns = false; // a CR
};
Units scanUnits(const QString& s)
{
    const auto* const units = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype size = s.size();
    Units out;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units a step: a unit above U+02FF leaves something when
    // U+02FF is taken from it without going below zero.
    const __m128i mostSimple = _mm_set1_epi16(0x2ff);
    const __m128i cr = _mm_set1_epi16(u'\r');
    __m128i over = _mm_setzero_si128();
    __m128i crs = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        over = _mm_or_si128(over, _mm_subs_epu16(v, mostSimple));
        crs = _mm_or_si128(crs, _mm_cmpeq_epi16(v, cr));
    }
    out.above = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) != 0xffff;
    out.returns = _mm_movemask_epi8(crs) != 0;
#endif
    for (; i < size; ++i) {
        out.above |= units[i] >= 0x300;
        out.returns |= units[i] == u'\r';
    }
    return out;
}

bool isSimple(const QString& s) { return !scanUnits(s).above; }

qsizetype simpleNextBoundary(const QString& s, qsizetype i)
{
    Q_ASSERT(i >= 0 && i < s.size());
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
        return i + 2;
    return i + 1;
}

// Creating a break iterator loads rules; keep one per thread and point it at
// each new text.
class Breaker {
public:
    explicit Breaker(const QString& s)
    {
        UErrorCode status = U_ZERO_ERROR;
        thread_local std::unique_ptr<icu::BreakIterator> cached;
        if (!cached)
            cached.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        it_ = cached.get();
        status = U_ZERO_ERROR;
        text_ = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(s.constData()), s.size(), &status);
        if (it_ && text_ && U_SUCCESS(status))
            it_->setText(text_, status);
        ok_ = it_ && text_ && U_SUCCESS(status);
    }
    ~Breaker()
    {
        if (text_)
            utext_close(text_);
    }
    Breaker(const Breaker&) = delete;
    Breaker& operator=(const Breaker&) = delete;

    bool ok() const { return ok_; }
    icu::BreakIterator* operator->() const { return it_; }

private:
    icu::BreakIterator* it_ = nullptr;
    UText* text_ = nullptr;
    bool ok_ = false;
};

} // namespace

qsizetype graphemeCount(const QString& s)
{
    if (s.isEmpty())
        return 0;
    // Text below U+0300 counts a cluster a unit, less the LF of each CR LF
    // (a list's items are counted by the thousand, most with no CR at all).
    if (const Units scan = scanUnits(s); !scan.above) {
        const auto* const units = reinterpret_cast<const char16_t*>(s.constData());
        qsizetype joined = 0;
        for (qsizetype j = 1; scan.returns && j < s.size(); ++j)
            joined += units[j] == u'\n' && units[j - 1] == u'\r';
        return s.size() - joined;
    }
    Breaker b(s);
    if (!b.ok())
        return s.size();
    qsizetype n = 0;
    b->first();
    while (b->next() != icu::BreakIterator::DONE)
        ++n;
    return n;
}

QList<qsizetype> graphemeBoundaries(const QString& s)
{
    QList<qsizetype> out;
    if (s.isEmpty())
        return out;
    if (isSimple(s)) {
        for (qsizetype i = 0; i < s.size(); i = simpleNextBoundary(s, i))
            out.append(i);
        out.append(s.size());
        return out;
    }
    Breaker b(s);
    if (!b.ok()) {
        for (qsizetype i = 0; i <= s.size(); ++i)
            out.append(i);
        return out;
    }
    for (int32_t p = b->first(); p != icu::BreakIterator::DONE; p = b->next())
        out.append(p);
    return out;
}

qsizetype graphemeOffset(const QString& s, qsizetype n)
{
    if (n <= 0)
        return 0;
    // Below U+0300 no character joins the next one (no marks, joiners,
    // Hangul or flags there) except CR before LF: the break iterator is
    // needed only from the first character that is or meets one above it.
    // Only the text up to the offset is read, however long the rest.
    qsizetype i = 0;
    qsizetype k = 0;
    const qsizetype size = s.size();
    while (k < n && i < size) {
        const char16_t u = s[i].unicode();
        if (u >= 0x300 || (i + 1 < size && s[i + 1].unicode() >= 0x300))
            break;
        i = simpleNextBoundary(s, i);
        ++k;
    }
    if (k == n || i == size)
        return i;
    Breaker b(s);
    if (!b.ok())
        return std::min(n, size);
    if (!b->isBoundary(int32_t(i))) {
        b->first();
        k = 0;
    }
    for (; k < n; ++k) {
        if (b->next() == icu::BreakIterator::DONE)
            return size;
    }
    return b->current();
}

QString graphemePrefix(const QString& s, qsizetype n)
{
    if (n <= 0)
        return QString();
    return s.left(graphemeOffset(s, n));
}

QString graphemeSuffix(const QString& s, qsizetype n)
{
    if (n <= 0 || s.isEmpty())
        return QString();
    if (isSimple(s)) {
        qsizetype i = s.size();
        for (qsizetype k = 0; k < n && i > 0; ++k) {
            if (i >= 2 && s[i - 1] == u'\n' && s[i - 2] == u'\r')
                i -= 2;
            else
                i -= 1;
        }
        return s.mid(i);
    }
    Breaker b(s);
    if (!b.ok())
        return s.right(n);
    b->last();
    qsizetype start = s.size();
    for (qsizetype k = 0; k < n; ++k) {
        int32_t p = b->previous();
        if (p == icu::BreakIterator::DONE)
            break;
        start = p;
    }
    return s.mid(start);
}

} // namespace kestrin::text
