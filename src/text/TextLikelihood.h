// How likely a short text is to be something a person wrote, weighed by the
// letters and pairs of letters of real text in each language the text reader
// knows (LetterFrequencies.inc, counted from a corpus by
// scripts/char-frequency). Two readings of the same bytes in different code
// pages compare by it: "Gdańsk" against "Gdañsk", "你好吗" against "콱봤찐".
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin::text {

struct TextLikelihood {
    // The natural log of the likelihood of the text's letters beyond ASCII
    // (each with the letters on either side) and its signs beyond ASCII, in
    // the language that explains them best; 0 for plain ASCII.
    double logLikelihood = 0;
    QByteArray language; // "pl", "zh_CN"; empty for plain ASCII
    // Its letters that real text in that language never showed.
    int unseenLetters = 0;

    static TextLikelihood of(const QString& text);
};

} // namespace kestrin::text
