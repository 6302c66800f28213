// The one regular-expression engine of the system: ICU syntax and semantics,
// positions in UTF-16 code units. A Regex is compiled once and may be shared by
// threads; a search borrows a matcher from the Regex's own pool, so no two
// threads ever use one matcher and no search pays for building one.
#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// ICU's namespace is versioned (icu_72); "icu" is only an alias.
#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
U_NAMESPACE_END

namespace kestrin::text {

class Regex {
public:
    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1, // Unicode case-insensitive matching
        MultiLine = 2,       // ^ and $ match at line ends
        DotAll = 4,          // . matches line ends too
    };
    Q_DECLARE_FLAGS(Options, Option)

    // One match: the whole range and each capture group's range, in UTF-16
    // units. A group that did not take part has start -1.
    struct Match {
        qsizetype start = -1;
        qsizetype end = -1;
        QList<qsizetype> groupStarts; // index 0 is the whole match
        QList<qsizetype> groupEnds;
        QString subject; // the text searched (implicitly shared)

        qsizetype length() const { return end - start; }
        QString text() const { return subject.mid(start, end - start); }
        bool hasGroup(int i) const { return i < groupStarts.size() && groupStarts[i] >= 0; }
        QString group(int i) const; // empty when the group did not take part
    };

    // `timeLimitMs` > 0 bounds each search on untrusted input: a search that
    // runs out of time counts as no match. An invalid pattern matches nothing.
    explicit Regex(const QString& pattern, Options options = NoOptions, int timeLimitMs = 0);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool isValid() const { return pattern_ != nullptr; }
    QString errorText() const { return error_; }
    QString pattern() const { return source_; }

    std::optional<Match> find(const QString& subject, qsizetype from = 0) const;
    // Searches only subject[start, end) as a copy of it would be searched (^,
    // $, \b and look-arounds stop at its bounds), from `from` on; positions
    // are in `subject`. Spares copying a line out of a longer text.
    std::optional<Match> findIn(const QString& subject, qsizetype start, qsizetype end, qsizetype from) const;
    QList<Match> findAllIn(const QString& subject, qsizetype start, qsizetype end) const;
    // Of `candidates` (ascending positions in `subject`) from `from` on, the
    // first where a search of subject[start, end) finds a match beginning,
    // and that match; no other position is tried. For expressions whose
    // matches can begin only at places a cheaper scan finds: one matcher
    // serves every candidate, each costing one attempt.
    std::optional<Match> findAt(const QString& subject, qsizetype start, qsizetype end,
                                const QList<qsizetype>& candidates, qsizetype from) const;
    QList<Match> findAll(const QString& subject) const;
    bool contains(const QString& subject) const { return find(subject).has_value(); }
    // True when the whole text matches.
    bool matchesWhole(const QString& subject) const;

    // Replaces every match. The template may use $0..$9 and ${name}; "\$" is a literal $.
    QString replace(const QString& subject, const QString& templ) const;
    // Replaces every match with what `fn` returns for it.
    QString replace(const QString& subject, const std::function<QString(const Match&)>& fn) const;
    // Splits around matches (empty pieces kept).
    QStringList split(const QString& subject) const;

private:
    struct Pool;
    class Lease;

    QString source_;
    QString error_;
    int timeLimitMs_ = 0;
    std::unique_ptr<icu::RegexPattern> pattern_;
    // Declared after pattern_ so its matchers go before the pattern they use.
    std::unique_ptr<Pool> pool_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Regex::Options)

// Escapes `s` so it matches itself literally.
QString regexEscape(const QString& s);

} // namespace kestrin::text
