// Turns fuzzer bytes into a QString. A leading 0xFF byte reads the rest as raw
// UTF-16 code units, so unpaired surrogates and odd code units reach the code
// under test; otherwise the bytes are UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kestrin::fuzz {

inline QString textFrom(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0xFF) {
        QString s;
        s.reserve(qsizetype((size - 1) / 2));
        for (size_t i = 1; i + 1 < size; i += 2)
            s.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
        return s;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Control characters escaped, so a report shows what the text holds.
inline QByteArray shown(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f))
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out.toUtf8();
}

// A broken property with the text before and after, then a crash, so
// libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const QString& input, const QString& output)
{
    std::fprintf(stderr, "%s\n--- input ---\n%s\n--- output ---\n%s\n", what, shown(input).constData(),
                 shown(output).constData());
    std::abort();
}

// A broken property is a crash, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

} // namespace kestrin::fuzz
