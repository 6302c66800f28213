// Link finding: one ICU pattern over the whole text, then trailing punctuation
// and unbalanced closing brackets are trimmed and bare domains are checked
// against a list of top-level domains.
#include "notes/LinkFinder.h"

#include "text/Regex.h"

#include <QSet>
#include <QStringList>

#include <cstring>

namespace kestrin::LinkFinder {

const text::Regex& linkPattern()
{
    // The two negated classes stop at white space, angle brackets, both quotes
    // and the backtick. The look-arounds keep e-mail addresses, file names and
    // longer words from yielding bare domains.
    static const text::Regex pattern(
        QStringLiteral(
            R"re(https?://[^\s<>"'`]+|(?<![@\w./:-])(?:www\.)?(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,24}(?::\d{2,5})?(?:[/?#][^\s<>"'`]*)?(?![@\w-]))re"),
        text::Regex::CaseInsensitive);
    return pattern;
}

const QSet<QString>& knownTLDs()
{
    static const QSet<QString> tlds = [] {
        const QString words =
            QStringLiteral("com org net edu gov mil int info biz name pro mobi io co ai app dev design gallery so me "
                           "xyz tech studio agency shop store site online cloud page link tv fm cc ly gg im one world "
                           "life live space fun club vip wiki video photos art works tools software digital network "
                           "systems company guru ninja blog news media email group team zone top website academy "
                           "directory community tips ventures capital finance money fund bank pay support solutions "
                           "services expert plus press rocks social chat games game bet lol agency reviews training "
                           "es se uk ca de fr nl dk fi cz ch pt br mx ar cl au nz jp kr cn ru ie il gr tr ua ro hu bg "
                           "hr sk si lt lv ee lu mt cy eu asia ae sa za ng ke eg ma th vn sg hk tw id ph pk bd lk np "
                           "cat eus scot london berlin paris nyc tokyo");
        const QStringList list = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return QSet<QString>(list.begin(), list.end());
    }();
    return tlds;
}

QString absoluteString(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

QString Match::absoluteString() const { return LinkFinder::absoluteString(url); }

namespace {

// Trims what a sentence puts after a link: punctuation and closing brackets
// that have no opening partner inside the link.
QString trimTrailing(QString s)
{
    while (!s.isEmpty()) {
        const QChar last = s.back();
        bool drop = false;
        switch (last.unicode()) {
        case '.':
        case ',':
        case ';':
        case ':':
        case '!':
        case '?':
        case '"':
        case '\'': drop = true; break;
        case ')': drop = s.count(QLatin1Char('(')) < s.count(QLatin1Char(')')); break;
        case ']': drop = s.count(QLatin1Char('[')) < s.count(QLatin1Char(']')); break;
        default: break;
        }
        if (!drop)
            break;
        s.chop(1);
    }
    return s;
}

bool hasWebScheme(const QString& lowered)
{
    return lowered.startsWith(QLatin1String("http://")) || lowered.startsWith(QLatin1String("https://"));
}

} // namespace

bool mayHoldLink(QStringView text)
{
    // A full address holds "://"; a bare domain ends in "." and a top-level
    // domain, whose first letter the case-insensitive [a-z] may also match
    // outside ASCII (the Kelvin sign, the long s).
    for (qsizetype i = text.indexOf(u'.'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'.', i + 1)) {
        const char16_t next = text[i + 1].unicode();
        if (next >= 0x80 || (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z'))
            return true;
    }
    // Found by its colon: a search for one character runs many at a time,
    // and most notes have no address at all.
    for (qsizetype i = text.indexOf(u':'); i >= 0; i = text.indexOf(u':', i + 1))
        if (text.sliced(i).startsWith(u"://"))
            return true;
    return false;
}

bool mayHoldLink(QByteArrayView utf8)
{
    // ASCII bytes decode to themselves, and every byte from 0x80 up to a
    // character from U+0080 up (U+FFFD where it isn't well formed): the test
    // reads the same on the bytes as on the text.
    const char* const end = utf8.data() + utf8.size();
    for (const char* at = utf8.data(); (at = static_cast<const char*>(std::memchr(at, '.', std::size_t(end - at))));) {
        if (++at == end)
            break;
        const auto next = static_cast<unsigned char>(*at);
        if (next >= 0x80 || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))
            return true;
    }
    for (const char* at = utf8.data(); (at = static_cast<const char*>(std::memchr(at, ':', std::size_t(end - at))));
         ++at)
        if (end - at >= 3 && at[1] == '/' && at[2] == '/')
            return true;
    return false;
}

QList<Match> find(const QString& text)
{
    QList<Match> out;
    if (!mayHoldLink(text))
        return out;
    const QSet<QString>& tlds = knownTLDs();
    for (const text::Regex::Match& m : linkPattern().findAll(text)) {
        const QString shown = trimTrailing(m.text());
        if (shown.isEmpty())
            continue;
        const QString lowered = shown.toLower();
        QString address;
        // A bare domain may itself begin with "http" (httpbin.org); only a
        // written scheme makes the text a full address.
        if (hasWebScheme(lowered)) {
            address = shown;
        } else {
            qsizetype hostEnd = lowered.size();
            for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#'), QLatin1Char(':')}) {
                const qsizetype at = lowered.indexOf(stop);
                if (at >= 0 && at < hostEnd)
                    hostEnd = at;
            }
            const QStringList labels = lowered.left(hostEnd).split(QLatin1Char('.'), Qt::SkipEmptyParts);
            if (labels.isEmpty() || !tlds.contains(labels.back()))
                continue;
            address = QStringLiteral("https://") + shown;
        }
        const QUrl url(address, QUrl::TolerantMode);
        if (!url.isValid() || url.isRelative() || url.host().isEmpty())
            continue;
        out.append(Match{Range{m.start, shown.size()}, shown, url});
    }
    return out;
}

QList<QUrl> distinctURLs(const QString& text, int limit)
{
    QList<QUrl> out;
    if (limit <= 0)
        return out;
    QSet<QString> seen;
    for (const LinkFinder::Match& m : find(text)) {
        QString key = absoluteString(m.url).toLower();
        qsizetype b = 0, e = key.size();
        while (b < e && key[b] == QLatin1Char('/'))
            ++b;
        while (e > b && key[e - 1] == QLatin1Char('/'))
            --e;
        key = key.mid(b, e - b);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(m.url);
        if (out.size() >= limit)
            break;
    }
    return out;
}

} // namespace kestrin::LinkFinder
