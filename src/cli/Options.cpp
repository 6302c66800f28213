// Option words, standard input and on/off words.
#include "cli/Options.h"

#include "base/HeapReserve.h"
#include "text/TextEncoding.h"
#include "notes/NoteSize.h"
#include "cli/Tool.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

#include <unistd.h>

namespace kestrin::cli {

namespace {

qsizetype indexAmongOptions(const QStringList& words, const QString& word, qsizetype optionWords)
{
    const qsizetype end = optionWords < 0 ? words.size() : std::min(optionWords, words.size());
    for (qsizetype i = 0; i < end; ++i)
        if (words.at(i) == word)
            return i;
    return -1;
}

} // namespace

bool takeFlag(QStringList& words, const QString& word, qsizetype optionWords)
{
    const qsizetype i = indexAmongOptions(words, word, optionWords);
    if (i < 0)
        return false;
    words.removeAt(i);
    return true;
}

std::optional<QString> takeValue(QStringList& words, const QString& word, bool& missingValue, qsizetype optionWords)
{
    missingValue = false;
    const qsizetype i = indexAmongOptions(words, word, optionWords);
    if (i < 0)
        return std::nullopt;
    const qsizetype end = optionWords < 0 ? words.size() : std::min(optionWords, words.size());
    if (i + 1 >= end) {
        missingValue = true;
        return std::nullopt;
    }
    // The value is taken as it stands, even when it looks like an option.
    QString value = words.at(i + 1);
    words.remove(i, 2);
    return value;
}

std::optional<std::int64_t> parseInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

QString decodeUTF8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

QString readStandardInput()
{
    // What comes through a pipe may be a note of megabytes, which the write
    // then copies several times over (text, HTML, JSON, the notes host's
    // reply): room for that, in huge pages, before the first copy.
    HeapReserve::reserveHugePages(std::size_t(512) << 20);
    QFile in;
    if (!in.open(STDIN_FILENO, QIODevice::ReadOnly))
        return {};
    // No note is larger, and a pipe without end must stop somewhere.
    QByteArray bytes;
    while (bytes.size() <= kLargestNoteBytes) {
        const QByteArray more = in.read(kLargestNoteBytes + 1 - bytes.size());
        if (more.isEmpty())
            break; // the end, or a pipe that failed
        bytes += more;
    }
    if (bytes.size() > kLargestNoteBytes)
        fail(QStringLiteral("the text on standard input is larger than %1, more than a note can hold; nothing was "
                            "written")
                 .arg(QLatin1String(kLargestNoteText)));
    std::optional<text::TextReading> reading = text::readText(bytes);
    if (!reading)
        fail(text::unreadableTextMessage());
    return std::move(reading->text);
}

std::optional<bool> readOnOff(const std::optional<QString>& word)
{
    if (!word)
        return std::nullopt;
    const QString w = word->toLower();
    if (w == u"on" || w == u"true" || w == u"yes")
        return true;
    if (w == u"off" || w == u"false" || w == u"no")
        return false;
    return std::nullopt;
}

bool parseOnOff(const std::optional<QString>& word)
{
    const std::optional<bool> value = readOnOff(word);
    if (!value)
        fail(QStringLiteral("say on or off"));
    return *value;
}

} // namespace kestrin::cli
