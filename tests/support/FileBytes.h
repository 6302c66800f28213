// A file's bytes read and written whole, for tests that compare a person's
// files byte for byte before and after a write.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace kestrin::test {

// The file's bytes; empty when it can't be read.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file, making its folders first.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The text as UTF-16 little-endian bytes, with its byte-order mark if `mark`.
inline QByteArray utf16le(const QString& s, bool mark = false)
{
    QByteArray out = mark ? QByteArray("\xff\xfe", 2) : QByteArray();
    for (const QChar c : s) {
        out += char(c.unicode() & 0xff);
        out += char(c.unicode() >> 8);
    }
    return out;
}

} // namespace kestrin::test
