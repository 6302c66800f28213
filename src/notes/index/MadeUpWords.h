// How near a sentence vector lies to made-up words: what tells a search that
// means nothing ("xqzvbt plorkin", "asdf") from a question that shares no word
// with the library but means something ("money owed to the government").
// The sentence model places strings of made-up words near one another and
// away from what people write; a question nearer to them than to any note is
// taken for nonsense. The phrases are syllables drawn from a fixed seed, the
// same every run, and none of them is in the judged nonsense set the rule is
// measured on (tests/data/judged/nonsense.txt).
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kestrin::MadeUpWords {

// The made-up phrases, in their fixed order.
QStringList phrases();

// The mean cosine similarity of the unit vector `vector` with its three
// nearest made-up phrases, embedded by the model of `language`; nothing when
// that language's model can't be had. Each language's phrases are embedded
// once (on a few threads) and kept until the program ends.
std::optional<float> nearness(const QVector<float>& vector, const QString& language);

} // namespace kestrin::MadeUpWords
