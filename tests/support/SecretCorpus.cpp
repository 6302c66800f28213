/*
 * Turns the marked corpus file into notes and checks a program's output against them.
 * secretCorpus() passes titles and body lines through unmark(), which takes the marks out and
 * files each marked phrase with its note as secret or ordinary. leakedSecrets() and
 * maskedOrdinary() then compare such a note with the text shown and return the phrases that fail,
 * so an empty list means the note passed.
 */
#include "support/SecretCorpus.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace kestrin::test {

namespace {

// Removes the marks of one line (⟦!secret⟧, ⟦=ordinary⟧), collecting what
// they hold.
QString unmark(const QString& line, CorpusNote& note)
{
    QString out;
    for (qsizetype i = 0; i < line.size();) {
        // For "pin ⟦!1234⟧ ok" the mark opens at 4 and closes at 10: mid(6, 4) takes "1234" into
        // the secrets, reading goes on at 11, and the result is "pin 1234 ok". An opening with no
        // close on the same line is copied as plain text.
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
    // Gives the collected lines to the last note, without trailing blank ones. It runs at each
    // heading, before the new note is appended, and once after the loop for the final note; at the
    // first heading there is no note yet and it does nothing.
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
            // Lines before the first heading, and those starting with %%, belong to no note and
            // are skipped.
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
    // A phrase of several words leaks when any of its words comes out that
    // the note holds nowhere else: masking only its first word hides the
    // whole phrase from a plain search but shows the rest of it.
    QString elsewhere = note.title + u'\n' + note.body;
    // A line break takes each secret's place, so the text on either side can't join into a word
    // the note never held.
    for (const QString& s : note.secrets)
        elsewhere.replace(s, QStringLiteral("\n"));
    const auto wordShown = [&](const QString& word) {
        // Lookarounds rather than \b, because a word of a secret may begin or end with
        // punctuation, where \b would not match as meant.
        const QRegularExpression whole(QStringLiteral("(?<!\\w)%1(?!\\w)").arg(QRegularExpression::escape(word)));
        return !elsewhere.contains(whole) && shown.contains(whole);
    };
    for (const QString& s : note.secrets) {
        const QStringList words = s.split(u' ', Qt::SkipEmptyParts);
        // With the secret "blue horse 42", showing "*** horse 42" leaks through "horse", unless
        // the note also has that word outside its secrets; "42" is under three characters and
        // doesn't count. A secret of one word leaks only when found whole.
        if (shown.contains(s) || (words.size() > 1 && std::any_of(words.cbegin(), words.cend(), [&](const QString& w) {
                                      return w.size() >= 3 && wordShown(w);
                                  })))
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
