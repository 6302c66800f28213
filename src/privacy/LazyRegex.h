// An expression compiled the first time it is searched with, not when it is
// declared: masking a text reaches only the few expressions its lines hint
// at, and a command that masks one note should not pay for compiling the
// rest. Safe to share between threads; the search itself is text::Regex's.
#pragma once

#include "text/Regex.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrin {

class LazyRegex {
public:
    using Match = text::Regex::Match;

    explicit LazyRegex(QString pattern, text::Regex::Options options = text::Regex::NoOptions);
    // An expression whose text is itself put together (from lists of
    // prefixes, say): that too waits for the first search.
    explicit LazyRegex(QString (*pattern)(), text::Regex::Options options = text::Regex::NoOptions);
    LazyRegex(LazyRegex&&) noexcept = default;
    LazyRegex& operator=(LazyRegex&&) noexcept = default;

    // The compiled expression. An expression that does not compile ends the
    // process: these are fixed in the source, and one that silently matched
    // nothing would let secrets through.
    const text::Regex& get() const;

    // How many times any expression of the process was asked for (each search
    // asks once): masking that needs no expression leaves it unchanged.
    static quint64 searches();

    std::optional<Match> find(const QString& subject, qsizetype from = 0) const { return get().find(subject, from); }
    std::optional<Match> findIn(const QString& subject, qsizetype start, qsizetype end, qsizetype from) const
    {
        return get().findIn(subject, start, end, from);
    }
    QList<Match> findAllIn(const QString& subject, qsizetype start, qsizetype end) const
    {
        return get().findAllIn(subject, start, end);
    }
    std::optional<Match> findAt(const QString& subject, qsizetype start, qsizetype end,
                                const QList<qsizetype>& candidates, qsizetype from) const
    {
        return get().findAt(subject, start, end, candidates, from);
    }
    QList<Match> findAll(const QString& subject) const { return get().findAll(subject); }
    bool contains(const QString& subject) const { return get().contains(subject); }
    bool matchesWhole(const QString& subject) const { return get().matchesWhole(subject); }

private:
    struct State {
        QString pattern;
        QString (*build)() = nullptr;
        text::Regex::Options options;
        std::once_flag once;
        std::optional<text::Regex> regex;
    };
    // Behind a pointer so that tables of expressions can be built by moving.
    std::unique_ptr<State> state_;
};

} // namespace kestrin
