// The files of tests/data/text/encodings: real sentences written by iconv in
// the encodings other programs produce (make-corpus.sh), each with the
// original it must read as, or none for bytes that are not text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kestrin::test {

struct EncodedFile {
    QString name; // "japanese.shift_jis.txt"
    QString path;
    QByteArray bytes;
    std::optional<QString> original; // none: must be refused
};

// Every file of the corpus, in name order.
QList<EncodedFile> encodedCorpus();

} // namespace kestrin::test
