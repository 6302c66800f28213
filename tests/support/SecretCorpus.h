// The corpus of notes with secrets and look-alikes (tests/data/privacy):
// each note's title and text, with the secrets that must never come out and
// the ordinary strings that must come out as they went in.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::test {

struct CorpusNote {
    QString title;
    QString body;
    QStringList secrets;
    QStringList ordinary;
};

// The notes of secrets-corpus.txt, marks removed.
QList<CorpusNote> secretCorpus();

// The secrets of `note` found in `shown`, and the ordinary strings missing
// from it.
QStringList leakedSecrets(const CorpusNote& note, const QString& shown);
QStringList maskedOrdinary(const CorpusNote& note, const QString& shown);

} // namespace kestrin::test
