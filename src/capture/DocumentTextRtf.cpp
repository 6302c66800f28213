// Plain text out of RTF: the text of the body, with paragraph and line ends,
// tabs, \'hh bytes (Windows-1252, the RTF default, or Latin-1 for other code
// pages), \uN characters with their fallbacks skipped (\ucN), and none of the
// tables, pictures, document information and other destinations that carry
// no body text. Linear in the input; groups nested deeper than a limit are
// counted, not kept.
#include "capture/DocumentText.h"

#include "capture/Windows1252.h"

#include <QList>

#include <algorithm>

namespace kestrin::DocumentText {

namespace {

constexpr int kMaxGroupStates = 512;
constexpr int kMaxWordLength = 32;
constexpr int kMaxParameterDigits = 10;
// Far more than a capture keeps: reading stops here.
constexpr qsizetype kMaxTextUnits = 1 << 20;

// Destinations whose text is not body text.
const QList<QByteArray> kSkippedDestinations = {
    "fonttbl",   "colortbl",  "stylesheet", "info",      "pict",      "object",    "fldinst",   "header",
    "headerl",   "headerr",   "headerf",    "footer",    "footerl",   "footerr",   "footerf",   "footnote",
    "annotation", "atnid",    "atnauthor",  "listtable", "listoverridetable", "revtbl", "rsidtbl",
    "generator", "themedata", "colorschememapping", "datastore", "latentstyles", "xmlnstbl", "filetbl",
    "pgdsctbl",  "nonshppict", "shpinst",   "comment",   "private",   "bkmkstart", "bkmkend",   "template",
    "userprops", "docvar",    "mmathPr",    "wgrffmtfilter", "fchars", "lchars"};

struct Group {
    bool skip = false;   // inside a destination that isn't body text
    int fallback = 1;    // \ucN: characters after \uN that stand in for it
    bool latin1 = false; // \ansicpg other than 1252
};

class RtfReader {
public:
    explicit RtfReader(const QByteArray& bytes) : b_(bytes) {}

    QString read()
    {
        groups_.append(Group{});
        while (i_ < b_.size() && out_.size() < kMaxTextUnits) {
            const char c = b_[i_++];
            if (c != '{' && c != '\\' && c != '\r' && c != '\n')
                atGroupStart_ = false;
            if (c == '{') {
                open();
            } else if (c == '}') {
                close();
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the file are not text.
            } else {
                byte(uchar(c));
            }
        }
        return finish();
    }

private:
    Group& top() { return groups_.last(); }
    bool skipping() const { return extraDepth_ > 0 ? deepSkip_ : groups_.last().skip; }

    void open()
    {
        pendingFallback_ = 0;
        if (groups_.size() >= kMaxGroupStates) {
            // Too deep to keep a state per group: deeper groups share the top's.
            if (extraDepth_ == 0)
                deepSkip_ = groups_.last().skip;
            ++extraDepth_;
            return;
        }
        const Group inherited = groups_.last();
        groups_.append(inherited);
        atGroupStart_ = true;
    }

    void close()
    {
        pendingFallback_ = 0;
        atGroupStart_ = false;
        if (extraDepth_ > 0) {
            --extraDepth_;
            return;
        }
        if (groups_.size() > 1)
            groups_.removeLast();
    }

    void control()
    {
        if (i_ >= b_.size())
            return;
        const char c = b_[i_];
        const bool groupStart = atGroupStart_;
        atGroupStart_ = false;
        if (!isLetter(c)) {
            ++i_;
            symbol(c, groupStart);
            return;
        }
        const qsizetype start = i_;
        while (i_ < b_.size() && isLetter(b_[i_]) && i_ - start < kMaxWordLength)
            ++i_;
        const QByteArray word = b_.mid(start, i_ - start);
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        if (i_ < b_.size() && b_[i_] == '-' && i_ + 1 < b_.size() && isDigit(b_[i_ + 1])) {
            negative = true;
            ++i_;
        }
        int digits = 0;
        while (i_ < b_.size() && isDigit(b_[i_])) {
            if (digits++ < kMaxParameterDigits)
                parameter = parameter * 10 + (b_[i_] - '0');
            hasParameter = true;
            ++i_;
        }
        if (negative)
            parameter = -parameter;
        if (i_ < b_.size() && b_[i_] == ' ')
            ++i_; // the delimiter belongs to the word
        controlWord(word, hasParameter, parameter, groupStart);
    }

    void symbol(char c, bool groupStart)
    {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            character(QChar::fromLatin1(c));
            break;
        case '~':
            character(QChar(0x00A0));
            break;
        case '_':
            character(QChar(0x2011));
            break;
        case '-': // optional hyphen
            consumeFallback();
            break;
        case '*':
            // An ignorable destination: none of those carries body text.
            if (groupStart && extraDepth_ == 0)
                top().skip = true;
            else if (groupStart)
                deepSkip_ = true;
            break;
        case '\'':
            hexByte();
            break;
        case '\r':
        case '\n':
            character(QChar(u'\n'));
            break;
        default:
            break;
        }
    }

    void hexByte()
    {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            if (i_ >= b_.size())
                return;
            const int digit = hexDigit(b_[i_]);
            if (digit < 0)
                return;
            value = value * 16 + digit;
            ++i_;
        }
        byte(uchar(value));
    }

    void controlWord(const QByteArray& word, bool hasParameter, qint64 parameter, bool groupStart)
    {
        if (groupStart && kSkippedDestinations.contains(word)) {
            if (extraDepth_ == 0)
                top().skip = true;
            else
                deepSkip_ = true;
            return;
        }
        if (word == "bin") {
            // Raw bytes follow; they are never text.
            if (hasParameter && parameter > 0)
                i_ += std::min<qint64>(parameter, b_.size() - i_);
            return;
        }
        if (word == "u" && hasParameter) {
            const qint64 unit = parameter < 0 ? parameter + 65536 : parameter;
            if (unit >= 0 && unit <= 0xFFFF) {
                pendingFallback_ = 0;
                character(QChar(char16_t(unit)));
            }
            pendingFallback_ = extraDepth_ > 0 ? 1 : top().fallback;
            return;
        }
        if (word == "uc" && hasParameter) {
            if (extraDepth_ == 0)
                top().fallback = int(std::clamp<qint64>(parameter, 0, 16));
            return;
        }
        if (word == "ansicpg" && hasParameter) {
            for (Group& g : groups_)
                g.latin1 = parameter != 1252;
            return;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
            return character(QChar(u'\n'));
        if (word == "tab" || word == "cell")
            return character(QChar(u'\t'));
        if (word == "emdash")
            return character(QChar(0x2014));
        if (word == "endash")
            return character(QChar(0x2013));
        if (word == "bullet")
            return character(QChar(0x2022));
        if (word == "lquote")
            return character(QChar(0x2018));
        if (word == "rquote")
            return character(QChar(0x2019));
        if (word == "ldblquote")
            return character(QChar(0x201C));
        if (word == "rdblquote")
            return character(QChar(0x201D));
        if (word == "emspace" || word == "enspace" || word == "qmspace")
            return character(QChar(u' '));
        // Any other word (formatting) is a fallback character's worth of skipping.
        consumeFallback();
    }

    void byte(uchar c)
    {
        if (c < 0x80)
            return character(QChar::fromLatin1(char(c)));
        const bool latin1 = extraDepth_ > 0 ? false : top().latin1;
        character(latin1 ? QChar(char16_t(c)) : fromWindows1252(c));
    }

    // One character of text (a fallback after \uN is dropped instead).
    void character(QChar c)
    {
        if (consumeFallback())
            return;
        if (skipping())
            return;
        out_.append(c);
    }

    bool consumeFallback()
    {
        if (pendingFallback_ <= 0)
            return false;
        --pendingFallback_;
        return true;
    }

    QString finish()
    {
        // \uN may name half of a pair: an unpaired half is not a character.
        for (qsizetype k = 0; k < out_.size(); ++k) {
            if (out_[k].isHighSurrogate() && k + 1 < out_.size() && out_[k + 1].isLowSurrogate()) {
                ++k;
                continue;
            }
            if (out_[k].isSurrogate() || out_[k].isNull())
                out_[k] = QChar::ReplacementCharacter;
        }
        // Trailing white space of each line, and blank lines at the end, say nothing.
        QStringList lines = out_.split(u'\n');
        for (QString& line : lines) {
            qsizetype e = line.size();
            while (e > 0 && (line[e - 1] == u' ' || line[e - 1] == u'\t'))
                --e;
            line.truncate(e);
        }
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.join(u'\n');
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    const QByteArray& b_;
    qsizetype i_ = 0;
    QList<Group> groups_;
    int extraDepth_ = 0;
    bool deepSkip_ = false;
    bool atGroupStart_ = false;
    int pendingFallback_ = 0;
    QString out_;
};

} // namespace

std::optional<QString> rtf(const QByteArray& bytes)
{
    qsizetype start = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\r' || bytes[start] == '\n' ||
                                    bytes[start] == '\t'))
        ++start;
    if (bytes.mid(start, 5) != "{\\rtf")
        return std::nullopt;
    const QByteArray body = bytes.mid(start);
    return RtfReader(body).read();
}

} // namespace kestrin::DocumentText
