// The word list of wallet recovery (seed) phrases.
#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

namespace kestrin::SeedWords {

// The English list, lower case.
const QSet<QString>& english();
// Whether `word` (ASCII letters, any case) is on the English list.
bool isWord(QStringView word);

} // namespace kestrin::SeedWords
