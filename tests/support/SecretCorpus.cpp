#include "support/SecretCorpus.h"

#include "support/TestSupport.h"

#include <QFile>

namespace kestrin::test {

namespace {

// Removes the marks of one line (⟦!secret⟧, ⟦=ordinary⟧), collecting what
// they hold.
QString unmark(const QString& line, CorpusNote& note)
{
    QString out;
    for (qsizetype i = 0; i < line.size();) {
        if (line[i] == QChar(0x27E6) && i + 1 < line.size() && (line[i + 1] == u'!' || line[i + 1] == u'=')) {
            const qsizetype close = line.indexOf(QChar(0x27E7), i + 2);
            if (close > 0) {
                const QString inner = line.mid(i + 2, close - i - 2);
                (line[i + 1] == u'!' ? note.secrets : note.ordinary).append(inner);
                out += inner;
                i = close + 1;
                continue;
            }
        }
        out += line[i++];
    }
    return out;
}

} // namespace

QList<CorpusNote> secretCorpus()
{
    QFile f(testDataDir() + QStringLiteral("/privacy/secrets-corpus.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<CorpusNote> notes;
    QStringList lines;
    const auto finish = [&] {
        if (notes.isEmpty())
            return;
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        notes.last().body = lines.join(u'\n');
        lines.clear();
    };
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("=== "))) {
            finish();
            CorpusNote note;
            note.title = unmark(line.mid(4), note);
            notes.append(note);
        } else if (!notes.isEmpty() && !line.startsWith(QStringLiteral("%%"))) {
            lines.append(unmark(line, notes.last()));
        }
    }
    finish();
    return notes;
}

QStringList leakedSecrets(const CorpusNote& note, const QString& shown)
{
    QStringList leaked;
    for (const QString& s : note.secrets) {
        if (shown.contains(s))
            leaked.append(s);
    }
    return leaked;
}

QStringList maskedOrdinary(const CorpusNote& note, const QString& shown)
{
    QStringList masked;
    for (const QString& s : note.ordinary) {
        if (!shown.contains(s))
            masked.append(s);
    }
    return masked;
}

} // namespace kestrin::test
