// Plain text out of RTF: the text of the body, with paragraph and line ends,
// tabs, \'hh and 8-bit bytes in the code page that applies to them (the
// font's \fcharset or \cpg from the font table, else the document's
// \ansicpg, else Windows-1252; double-byte code pages such as 932 included),
// \uN characters with their fallbacks skipped (\ucN), and none of the
// tables, pictures, document information and other destinations that carry
// no body text. Linear in the input; groups nested deeper than a limit are
// counted, not kept.
#include "text/TextEncoding.h"
#include "capture/DocumentText.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <memory>

namespace kestrin::DocumentText {

namespace {

constexpr int kMaxGroupStates = 512;
constexpr int kMaxWordLength = 32;
constexpr int kMaxParameterDigits = 10;
// Far more than a capture keeps: reading stops here.
constexpr qsizetype kMaxTextUnits = 1 << 20;

// Destinations whose text is not body text.
const QList<QByteArray> kSkippedDestinations = {"fonttbl",
                                                "colortbl",
                                                "stylesheet",
                                                "info",
                                                "pict",
                                                "object",
                                                "fldinst",
                                                "header",
                                                "headerl",
                                                "headerr",
                                                "headerf",
                                                "footer",
                                                "footerl",
                                                "footerr",
                                                "footerf",
                                                "footnote",
                                                "annotation",
                                                "atnid",
                                                "atnauthor",
                                                "listtable",
                                                "listoverridetable",
                                                "revtbl",
                                                "rsidtbl",
                                                "generator",
                                                "themedata",
                                                "colorschememapping",
                                                "datastore",
                                                "latentstyles",
                                                "xmlnstbl",
                                                "filetbl",
                                                "pgdsctbl",
                                                "nonshppict",
                                                "shpinst",
                                                "comment",
                                                "private",
                                                "bkmkstart",
                                                "bkmkend",
                                                "template",
                                                "userprops",
                                                "docvar",
                                                "mmathPr",
                                                "wgrffmtfilter",
                                                "fchars",
                                                "lchars"};

struct Group {
    bool skip = false;      // inside a destination that isn't body text
    int fallback = 1;       // \ucN: characters after \uN that stand in for it
    bool fontTable = false; // inside \fonttbl
    qint64 font = -1;       // \fN: in the font table the font being defined, else the one in use
};

// The code page of a font's \fcharset; 0 for the document's own.
int charsetCodePage(qint64 charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0; // ANSI, default, symbol and the rest
    }
}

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
    // The outermost group is never closed: there is always a top.
    Group& top()
    {
        Q_ASSERT(!groups_.isEmpty());
        return groups_.last();
    }
    bool skipping() const { return groups_.last().skip || (extraDepth_ > 0 && deepSkipFrom_ > 0); }

    void open()
    {
        flush();
        pendingFallback_ = 0;
        if (groups_.size() >= kMaxGroupStates) {
            // Too deep to keep a state per group: deeper groups share the
            // top's, and only where a skipped destination began is kept.
            ++extraDepth_;
            atGroupStart_ = true;
            return;
        }
        const Group inherited = groups_.last();
        groups_.append(inherited);
        atGroupStart_ = true;
    }

    void close()
    {
        flush();
        pendingFallback_ = 0;
        atGroupStart_ = false;
        if (extraDepth_ > 0) {
            if (deepSkipFrom_ == extraDepth_)
                deepSkipFrom_ = 0;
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
        Q_ASSERT(i_ > start && i_ <= b_.size()); // a letter began the word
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
        case '}': character(QChar::fromLatin1(c)); break;
        case '~': character(QChar(0x00A0)); break;
        case '_': character(QChar(0x2011)); break;
        case '-': // optional hyphen
            consumeFallback();
            break;
        case '*':
            // An ignorable destination: none of those carries body text.
            if (groupStart)
                skipDestination();
            break;
        case '\'': hexByte(); break;
        case '\r':
        case '\n': character(QChar(u'\n')); break;
        default: break;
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
            skipDestination();
            if (word == "fonttbl" && extraDepth_ == 0)
                top().fontTable = true;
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
            flush();
            ansiCodePage_ = int(std::clamp<qint64>(parameter, 0, 65535));
            return;
        }
        if (word == "deff" && hasParameter) {
            defaultFont_ = parameter;
            return;
        }
        if (word == "f" && hasParameter) {
            if (extraDepth_ == 0) {
                flush();
                top().font = parameter;
            }
            return;
        }
        if ((word == "fcharset" || word == "cpg") && hasParameter) {
            if (extraDepth_ == 0 && top().fontTable && top().font >= 0) {
                const int codePage =
                    word == "cpg" ? int(std::clamp<qint64>(parameter, 0, 65535)) : charsetCodePage(parameter);
                // A font's own \cpg outranks its \fcharset.
                if (codePage != 0 && (word == "cpg" || !fontCpg_.contains(top().font)))
                    fontCodePages_.insert(top().font, codePage);
                if (word == "cpg")
                    fontCpg_.insert(top().font);
            }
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

    void skipDestination()
    {
        if (extraDepth_ == 0)
            top().skip = true;
        else if (deepSkipFrom_ == 0)
            deepSkipFrom_ = extraDepth_;
    }

    int codePage()
    {
        const qint64 font = top().fontTable ? -1 : top().font >= 0 ? top().font : defaultFont_;
        const int own = font >= 0 ? fontCodePages_.value(font, 0) : 0;
        return own ? own : ansiCodePage_;
    }

    // A byte of text: bytes are gathered, so that a character of several
    // bytes is read whole, and read in their code page when something else comes.
    void byte(uchar c)
    {
        if (consumeFallback() || skipping())
            return;
        if (c < 0x80 && pending_.isEmpty()) {
            out_.append(QChar::fromLatin1(char(c)));
            return;
        }
        const int cp = codePage();
        if (!pending_.isEmpty() && cp != pendingCodePage_)
            flush();
        pendingCodePage_ = cp;
        pending_.append(char(c));
    }

    void flush()
    {
        if (pending_.isEmpty())
            return;
        text::Decoder* decoder = decoders_.value(pendingCodePage_).get();
        if (!decoders_.contains(pendingCodePage_)) {
            QByteArray name = text::codePageName(pendingCodePage_);
            if (name.isEmpty())
                name = "windows-1252";
            const std::shared_ptr<text::Decoder> made = std::make_shared<text::Decoder>(name);
            decoders_.insert(pendingCodePage_, made);
            decoder = made.get();
        }
        out_.append(decoder->decode(pending_));
        pending_.clear();
    }

    // One character of text (a fallback after \uN is dropped instead).
    void character(QChar c)
    {
        flush();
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
        flush();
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
    int deepSkipFrom_ = 0; // the extra depth where a skipped destination began
    int ansiCodePage_ = 1252;
    qint64 defaultFont_ = -1;
    QHash<qint64, int> fontCodePages_;
    QSet<qint64> fontCpg_;
    QByteArray pending_;
    int pendingCodePage_ = 0;
    QHash<int, std::shared_ptr<text::Decoder>> decoders_;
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
    while (start < bytes.size()
           && (bytes[start] == ' ' || bytes[start] == '\r' || bytes[start] == '\n' || bytes[start] == '\t'))
        ++start;
    if (bytes.mid(start, 5) != "{\\rtf")
        return std::nullopt;
    const QByteArray body = bytes.mid(start);
    return RtfReader(body).read();
}

} // namespace kestrin::DocumentText
