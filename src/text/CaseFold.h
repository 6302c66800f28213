// Unicode case folding, normalisation and the localized comparisons the views
// and folder lists sort with.
#pragma once

#include <QString>

namespace kestrin::text {

// Full Unicode case folding ("Straße" -> "strasse").
QString foldCase(const QString& s);
// Equal after full case folding and NFC normalisation.
bool equalsIgnoringCase(const QString& a, const QString& b);
// Localized case-insensitive order (accents still count): <0, 0, >0.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);
// Localized order that ignores case and accents; numbers inside the texts
// compare by value ("Note 2" before "Note 10").
int localizedStandardCompare(const QString& a, const QString& b);
// Lower-cased in the user's locale.
QString localizedLower(const QString& s);
// True when `haystack` contains `needle` ignoring case (and accents when asked);
// never for an empty needle.
bool containsIgnoringCase(const QString& haystack, const QString& needle, bool ignoreAccents = false);

QString normalizeNFC(const QString& s);
QString normalizeNFD(const QString& s);
QString normalizeNFKC(const QString& s);
// Accents and other marks removed (NFD, drop combining marks, NFC).
QString stripDiacritics(const QString& s);

} // namespace kestrin::text
