/*
 * Loads the text and binary samples of the encodings folder, pairing each text with the original
 * it must decode to. It ends the program when a file can't be opened or fewer than ten are found,
 * so a test can't pass by looping over nothing.
 */
#include "support/EncodedCorpus.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace kestrin::test {

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing corpus file %s", qPrintable(path));
    return f.readAll();
}

} // namespace

QList<EncodedFile> encodedCorpus()
{
    const QDir dir(testDataDir() + QStringLiteral("/text/encodings"));
    QList<EncodedFile> out;
    for (const QString& name :
         dir.entryList({QStringLiteral("*.txt"), QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
        // For japanese.shift_jis.txt the part before the first dot leads to
        // originals/japanese.txt, so several encodings can share one original.
        EncodedFile f{name, dir.filePath(name), readAll(dir.filePath(name)), std::nullopt};
        // "<original>.<encoding>.txt"; "*.bin" holds no text.
        if (name.endsWith(QLatin1String(".txt")))
            f.original = QString::fromUtf8(readAll(
                dir.filePath(QStringLiteral("originals/") + name.section(u'.', 0, 0) + QStringLiteral(".txt"))));
        out.append(std::move(f));
    }
    if (out.size() < 10)
        qFatal("the encoded corpus is missing from %s", qPrintable(dir.path()));
    return out;
}

} // namespace kestrin::test
