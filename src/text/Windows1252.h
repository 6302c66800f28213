// Windows-1252, the code page of RTF's \'hh bytes and of Word's compressed
// text, and the last resort for plain text in no other encoding: the
// character for one byte.
#pragma once

#include <QChar>

#include <array>

namespace kestrin {

inline QChar fromWindows1252(uchar c)
{
    // 0x80..0x9F differ from Latin-1; 0 marks bytes the code page leaves unassigned.
    static constexpr std::array<char16_t, 32> high = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (c < 0x80 || c >= 0xA0)
        return QChar(char16_t(c));
    return high[c - 0x80] ? QChar(high[c - 0x80]) : QChar(QChar::ReplacementCharacter);
}

} // namespace kestrin
