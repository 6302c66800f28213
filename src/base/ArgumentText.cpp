// Decoding arguments by the locale's character set.
#include "base/ArgumentText.h"

#include <QStringDecoder>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

#include <langinfo.h>

namespace kestrin {

namespace {

bool localeIsUtf8OrAscii()
{
    // The environment's locale, as the application object sets it later anyway.
    static const bool utf8 = [] {
        std::setlocale(LC_CTYPE, "");
        const char* codeset = ::nl_langinfo(CODESET);
        return !codeset || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    }();
    return utf8;
}

} // namespace

std::optional<QString> argumentText(const char* bytes)
{
    if (!bytes)
        return QString();
    const std::size_t size = std::strlen(bytes);
    if (localeIsUtf8OrAscii()) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(QByteArrayView(bytes, qsizetype(size)));
        if (utf8.hasError())
            return std::nullopt;
        return text;
    }
    // Another character set (Latin-1, Shift-JIS, EUC-JP...): the C library
    // reads it as the locale defines it; wchar_t holds a code point here.
    std::u32string points;
    std::mbstate_t state{};
    const char* at = bytes;
    std::size_t left = size;
    while (left > 0) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, at, left, &state);
        if (n == std::size_t(-1) || n == std::size_t(-2))
            return std::nullopt;
        if (n == 0)
            break;
        points.push_back(char32_t(c));
        at += n;
        left -= n;
    }
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
}

QString escapedBytes(const QByteArray& bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f)
            out += QLatin1Char(char(b));
        else
            out += QStringLiteral("\\x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

} // namespace kestrin
