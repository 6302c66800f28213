// A vault of notes as Obsidian and Logseq keep them (tests/data/privacy/vault),
// none holding a secret: masking leaves every title and every text as it is,
// whether the masker meets the Markdown itself or the text a reader shows
// (links and embeds as their names, callout markers and properties gone).
#include "QStringPrinter.h"

#include "privacy/Redactor.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <iostream>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

struct VaultNote {
    QString path;  // relative to the vault
    QString title; // title:: property, else the first "# " heading, else the file's name
    QString name;  // the file's name without ".md", as Logseq decodes it
    QString text;
};

QList<VaultNote> vaultNotes()
{
    const QString root = test::testDataDir() + QStringLiteral("/privacy/vault");
    QList<VaultNote> notes;
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        VaultNote n;
        n.path = QDir(root).relativeFilePath(f.fileName());
        n.text = QString::fromUtf8(f.readAll());
        n.name = it.fileInfo().completeBaseName();
        n.name.replace(QStringLiteral("%3F"), QStringLiteral("?")).replace(QStringLiteral("___"), QStringLiteral("/"));
        static const QRegularExpression property(QStringLiteral("^title:: (.+)$"), QRegularExpression::MultilineOption);
        static const QRegularExpression heading(QStringLiteral("^# (.+)$"), QRegularExpression::MultilineOption);
        if (const auto m = property.match(n.text); m.hasMatch())
            n.title = m.captured(1);
        else if (const auto h = heading.match(n.text); h.hasMatch())
            n.title = h.captured(1);
        else
            n.title = n.name;
        notes.append(n);
    }
    std::sort(notes.begin(), notes.end(), [](const VaultNote& a, const VaultNote& b) { return a.path < b.path; });
    return notes;
}

// The text as a reader shows it: wiki links and embeds as their shown text
// (the alias, else the target, a heading after " › "), callout markers,
// comments, block ids and Logseq properties gone.
QString asShown(QString text)
{
    static const QRegularExpression link(QStringLiteral("!?\\[\\[([^\\]|#]*)(?:#([^\\]|]*))?(?:\\|([^\\]]*))?\\]\\]"));
    static const QRegularExpression callout(QStringLiteral("\\[![a-z]+\\][-+]?"));
    static const QRegularExpression comment(QStringLiteral("%%.*?%%"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blockId(QStringLiteral("\\s\\^[A-Za-z0-9-]+$|^\\^[A-Za-z0-9-]+$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression property(QStringLiteral("^\\s*[A-Za-z-]+:: .*$\\n?"),
                                             QRegularExpression::MultilineOption);
    QString out;
    qsizetype at = 0;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        if (m.capturedLength(3) > 0)
            out += m.captured(3);
        else if (m.capturedLength(2) > 0)
            out += m.captured(1) + QStringLiteral(" › ") + m.captured(2);
        else
            out += m.captured(1);
        at = m.capturedEnd();
    }
    out += text.mid(at);
    return out.remove(comment).remove(callout).remove(blockId).remove(property).replace(QStringLiteral("=="),
                                                                                        QString());
}

// Every line that masking changed, before → after.
QStringList changedLines(const QString& before, const QString& after)
{
    const QStringList a = before.split(u'\n');
    const QStringList b = after.split(u'\n');
    QStringList out;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            out.append(a.value(i) + QStringLiteral("  →  ") + b.value(i));
    return out;
}

} // namespace

TEST(VaultCorpus, MaskingLeavesNotesWithoutSecretsAsTheyAre)
{
    const QList<VaultNote> notes = vaultNotes();
    ASSERT_GE(notes.size(), 150) << "tests/data/privacy/vault not found or cut short";
    int masks = 0;
    int maskedNotes = 0;
    for (const VaultNote& n : notes) {
        QStringList changed;
        for (const QString& title : {n.title, n.name})
            changed += changedLines(title, Redactor::mask(title));
        for (const QString& text : {n.text, asShown(n.text)}) {
            changed += changedLines(text, Redactor::mask(text, n.title));
            changed += changedLines(text, Redactor::mask(text));
        }
        EXPECT_TRUE(changed.isEmpty()) << n.path.toStdString() << ":\n" << changed.join(u'\n').toStdString();
        masks += int(changed.size());
        maskedNotes += changed.isEmpty() ? 0 : 1;
    }
    std::cout << "[ vault ] " << notes.size() << " notes: " << masks << " masked lines in " << maskedNotes << " notes"
              << std::endl;
}
