// Case folding, normalisation and localized comparison through ICU.
#include "text/CaseFold.h"

#include "text/CharClasses.h"
#include "text/Dates.h"
#include "text/IcuString.h"

#include <map>
#include <memory>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace kestrin::text {
namespace {

// Compares, searches and rewrites text regardless of case, canonical composition or, on request,
// accents. Equality and search build folded, normalised keys from both operands and compare these
// as plain strings. Sorting asks an ICU collator for the current locale and falls back to folded
// strings when none is available. Normalisation returns its input unchanged on an ICU error. The
// only state kept between calls is a per-thread collator cache.
enum class NormForm { NFC, NFD, NFKC };

QString normalize(const QString& s, NormForm form)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    switch (form) {
    case NormForm::NFC: n = icu::Normalizer2::getNFCInstance(status); break;
    case NormForm::NFD: n = icu::Normalizer2::getNFDInstance(status); break;
    case NormForm::NFKC: n = icu::Normalizer2::getNFKCInstance(status); break;
    }
    if (U_FAILURE(status) || !n)
        return s;
    const icu::UnicodeString src = aliasICU(s);
    // Most text is already normalised; spare the copy then.
    if (n->isNormalized(src, status) && U_SUCCESS(status))
        return s;
    // isNormalized may have left an error here, and ICU calls do nothing when handed a failed
    // status.
    status = U_ZERO_ERROR;
    const icu::UnicodeString out = n->normalize(src, status);
    return U_SUCCESS(status) ? fromICU(out) : s;
}

// The same text in any case and any canonical composition gives the same key.
QString caselessKey(const QString& s) { return normalizeNFC(foldCase(normalizeNFD(s))); }

enum class Strength { CaseInsensitive, Standard };

// One collator per thread, locale and strength: building one loads tailoring
// data, and sharing one across threads is not something ICU promises for
// every collator.
icu::Collator* collator(Strength strength)
{
    const QString loc = localeName();
    const QString key = loc + (strength == Strength::Standard ? QStringLiteral(":standard") : QStringLiteral(":ci"));
    // The cache owns the collators and never drops an entry, so a returned pointer stays good for
    // the life of the thread. A failed build is stored as null and not tried again.
    thread_local std::map<QString, std::unique_ptr<icu::Collator>> cache;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(loc.toLatin1().constData()), status));
    if (U_FAILURE(status))
        c.reset();
    if (c) {
        if (strength == Strength::Standard) {
            c->setStrength(icu::Collator::PRIMARY);
            // Numbers inside names sort by value: "Note 2" before "Note 10".
            c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        } else {
            // Case is a tertiary difference, so "Cote" and "cote" tie here while "coté" still
            // differs from both.
            c->setStrength(icu::Collator::SECONDARY);
        }
        if (U_FAILURE(status))
            c.reset();
    }
    return cache.emplace(key, std::move(c)).first->second.get();
}

int compareWith(Strength strength, const QString& a, const QString& b)
{
    if (icu::Collator* c = collator(strength)) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = c->compare(reinterpret_cast<const UChar*>(a.constData()), int32_t(a.size()),
                                              reinterpret_cast<const UChar*>(b.constData()), int32_t(b.size()), status);
        if (U_SUCCESS(status))
            return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    // Without a collator both strengths get plain code-unit order: accents count and digits don't
    // sort by value, so "note 10" comes before "note 2".
    const int r = foldCase(a).compare(foldCase(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

QString foldCase(const QString& s)
{
    icu::UnicodeString u = toICU(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return fromICU(u);
}

bool equalsIgnoringCase(const QString& a, const QString& b) { return caselessKey(a) == caselessKey(b); }

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    return compareWith(Strength::CaseInsensitive, a, b);
}

int localizedStandardCompare(const QString& a, const QString& b) { return compareWith(Strength::Standard, a, b); }

QString localizedLower(const QString& s)
{
    icu::UnicodeString u = toICU(s);
    // Under a Turkish locale "I" becomes dotless "ı" here, while foldCase gives "i" in every
    // locale.
    u.toLower(icu::Locale(localeName().toLatin1().constData()));
    return fromICU(u);
}

bool containsIgnoringCase(const QString& haystack, const QString& needle, bool ignoreAccents)
{
    // QString finds an empty string in every text, so this must be ruled out first.
    if (needle.isEmpty())
        return false;
    // Folding comes first because it can create marks: "İ" folds to "i" plus U+0307, which
    // stripping then removes.
    if (ignoreAccents)
        return stripDiacritics(foldCase(haystack)).contains(stripDiacritics(foldCase(needle)));
    return caselessKey(haystack).contains(caselessKey(needle));
}

QString normalizeNFC(const QString& s) { return normalize(s, NormForm::NFC); }

QString normalizeNFD(const QString& s) { return normalize(s, NormForm::NFD); }

QString normalizeNFKC(const QString& s) { return normalize(s, NormForm::NFKC); }

QString stripDiacritics(const QString& s)
{
    const QString decomposed = normalizeNFD(s);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(decomposed, i, &len);
        // Only non-spacing marks go; spacing marks stay, and so does "ø", which has no
        // decomposition.
        if (u_charType(UChar32(c)) != U_NON_SPACING_MARK)
            kept += QStringView(decomposed).mid(i, len);
        i += len;
    }
    // Joins what NFD split but the loop kept, such as Hangul syllables.
    return normalizeNFC(kept);
}

} // namespace kestrin::text
