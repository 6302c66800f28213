// Expressions compiled on first use.
#include "privacy/LazyRegex.h"

#include <QtGlobal>

#include <atomic>

namespace kestrin {
namespace {

std::atomic<quint64> searchCount{0};

} // namespace

quint64 LazyRegex::searches() { return searchCount.load(std::memory_order_relaxed); }

LazyRegex::LazyRegex(QString pattern, text::Regex::Options options) : state_(std::make_unique<State>())
{
    state_->pattern = std::move(pattern);
    state_->options = options;
}

LazyRegex::LazyRegex(QString (*pattern)(), text::Regex::Options options) : state_(std::make_unique<State>())
{
    state_->build = pattern;
    state_->options = options;
}

const text::Regex& LazyRegex::get() const
{
    searchCount.fetch_add(1, std::memory_order_relaxed);
    State& s = *state_;
    std::call_once(s.once, [&s] {
        // No time limit: a search cut short would count as no match and let a
        // secret through. The expressions are written to stay linear.
        if (s.build)
            s.pattern = s.build();
        s.regex.emplace(s.pattern, s.options);
        if (!s.regex->isValid())
            qFatal("expression does not compile (%s): %s", qPrintable(s.regex->errorText()), qPrintable(s.pattern));
    });
    return *s.regex;
}

} // namespace kestrin
