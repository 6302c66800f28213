// The secret vault: placeholders minted under one lock, a prefix index so that
// known secrets are found without searching for each of them, and restoring
// in text, JSON and streamed replies.
#include "privacy/SecretVault.h"

#include "base/Shared.h"
#include "text/Graphemes.h"
#include "privacy/Redactor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>

#include <algorithm>

namespace kestrin {

namespace {

const QString kPlaceholderStart = QStringLiteral("{{secret_");

// Bounds on the answers kept: a long body is rarely sent twice, and the
// whole stays small beside the notes themselves.
constexpr qsizetype kLongestAnswered = qsizetype(1) << 14; // units of one text
constexpr qsizetype kAnsweredUnits = qsizetype(1) << 18;   // units of all texts and answers

quint64 prefixKey(const QChar* units)
{
    return (quint64(units[0].unicode()) << 48) | (quint64(units[1].unicode()) << 32)
           | (quint64(units[2].unicode()) << 16) | quint64(units[3].unicode());
}

// Pieces of a text being redacted: placeholders already in it (or just put
// there) are sealed, so that no known secret is looked for inside one.
struct Piece {
    QString text;
    bool sealed = false;
};

// Whether the `n` units at `at` lie inside a longer word or number: a known
// secret "12345678" is not in the tracking number "1Z999AA10123456784".
// Only a letter or digit at the value's own edge can run on into one.
bool insideWord(const QString& text, qsizetype at, qsizetype n)
{
    // Scripts written without spaces (from the kana on) glue words together.
    const auto wordUnit = [](QChar c) { return c.unicode() < 0x3040 && (c.isLetterOrNumber() || c.isMark()); };
    return (at > 0 && wordUnit(text[at]) && wordUnit(text[at - 1]))
           || (at + n < text.size() && wordUnit(text[at + n - 1]) && wordUnit(text[at + n]));
}

QList<Piece> splitAtPlaceholders(const QString& text)
{
    QList<Piece> pieces;
    if (!text.contains(kPlaceholderStart)) {
        pieces.append({text, false});
        return pieces;
    }
    qsizetype cursor = 0;
    for (const text::Regex::Match& m : Redactor::placeholderExpression().findAll(text)) {
        if (m.start > cursor)
            pieces.append({text.mid(cursor, m.start - cursor), false});
        pieces.append({m.text(), true});
        cursor = m.end;
    }
    if (cursor < text.size())
        pieces.append({text.mid(cursor), false});
    return pieces;
}

} // namespace

SecretVault& SecretVault::shared()
{
    return sharedInstance<SecretVault>([] { return new SecretVault; });
}

void SecretVault::setShared(SecretVault* vault) { installShared(vault); }

const QSet<QString>& SecretVault::protocolKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("model"),     QStringLiteral("role"),        QStringLiteral("type"),
        QStringLiteral("tools"),     QStringLiteral("tool_choice"), QStringLiteral("input_audio"),
        QStringLiteral("image_url"), QStringLiteral("format"),      QStringLiteral("reasoning"),
        QStringLiteral("stream"),
    };
    return keys;
}

QString SecretVault::token(const QString& value)
{
    // Counted outside the lock: it may need a break iterator.
    const qsizetype length = text::graphemeCount(value);
    QMutexLocker locker(&lock_);
    if (const auto it = byValue_.constFind(value); it != byValue_.cend())
        return it.value();
    const QString placeholder = kPlaceholderStart + QString::number(byValue_.size() + 1) + QStringLiteral("}}");
    byValue_.insert(value, placeholder);
    byToken_.insert(placeholder, value);
    answers_.clear();
    answerUnits_ = 0;
    if (length >= 6) {
        knownByPrefix_[prefixKey(value.constData())].append(known_.size());
        known_.append({value, placeholder, length});
    }
    return placeholder;
}

QList<SecretVault::KnownSecret> SecretVault::knownSecrets(const QString& text) const
{
    QList<Known> known;
    QHash<quint64, QList<qsizetype>> byPrefix;
    {
        QMutexLocker locker(&lock_);
        known = known_;
        byPrefix = knownByPrefix_;
    }
    if (known.isEmpty() || text.size() < 4)
        return {};

    QSet<qsizetype> candidates;
    const QChar* units = text.constData();
    for (qsizetype i = 0; i + 4 <= text.size(); ++i) {
        const auto it = byPrefix.constFind(prefixKey(units + i));
        if (it == byPrefix.cend())
            continue;
        for (qsizetype k : it.value())
            candidates.insert(k);
    }

    QList<Known> found;
    for (qsizetype k : candidates)
        found.append(known[k]);
    std::sort(found.begin(), found.end(), [](const Known& a, const Known& b) {
        if (a.length != b.length)
            return a.length > b.length;
        return a.token < b.token; // any order on ties; this one is stable across runs
    });
    QList<KnownSecret> out;
    for (const Known& k : found) {
        if (text.contains(k.value))
            out.append({k.value, k.token});
    }
    return out;
}

QString SecretVault::redactText(const QString& text)
{
    if (text.isEmpty())
        return text;
    qsizetype minted = 0;
    {
        QMutexLocker locker(&lock_);
        if (const auto it = answers_.constFind(text); it != answers_.cend())
            return it.value();
        minted = byValue_.size();
    }
    QString out = redactUnanswered(text);
    if (text.size() <= kLongestAnswered) {
        QMutexLocker locker(&lock_);
        // Kept only when the vault learned nothing meanwhile: an answer is
        // the same only for the same secrets known.
        const qsizetype units = text.size() + out.size();
        if (byValue_.size() == minted && !answers_.contains(text)) {
            if (answerUnits_ + units > kAnsweredUnits) {
                answers_.clear();
                answerUnits_ = 0;
            }
            answers_.insert(text, out);
            answerUnits_ += units;
        }
    }
    return out;
}

QString SecretVault::redactUnanswered(const QString& text)
{
    QString out = text;
    const QList<KnownSecret> known = knownSecrets(text);
    if (!known.isEmpty()) {
        // Longest first, so that a secret holding a shorter one is not broken
        // up; never inside a placeholder, which would then not restore.
        QList<Piece> pieces = splitAtPlaceholders(text);
        for (const KnownSecret& k : known) {
            QList<Piece> next;
            next.reserve(pieces.size());
            for (const Piece& p : pieces) {
                if (p.sealed || !p.text.contains(k.value)) {
                    next.append(p);
                    continue;
                }
                qsizetype from = 0;
                for (qsizetype at = p.text.indexOf(k.value); at >= 0; at = p.text.indexOf(k.value, at + 1)) {
                    if (at < from || insideWord(p.text, at, k.value.size()))
                        continue;
                    if (at > from)
                        next.append({p.text.mid(from, at - from), false});
                    next.append({k.token, true});
                    from = at + k.value.size();
                }
                if (from < p.text.size())
                    next.append({p.text.mid(from), false});
            }
            pieces = std::move(next);
        }
        out.clear();
        for (const Piece& p : pieces)
            out += p.text;
    }
    return Redactor::redact(out, *this);
}

QString SecretVault::redactForModel(const QString& text, const QString& title)
{
    return Redactor::withTitle(text, title, [this](const QString& t) { return redactText(t); });
}

QString SecretVault::redactTextPrefix(const QString& text, qsizetype n)
{
    return Redactor::onPrefix(text, n, [this](const QString& window) { return redactText(window); });
}

QString SecretVault::redactForModelPrefix(const QString& text, const QString& title, qsizetype n)
{
    return Redactor::onPrefix(text, n, [this, &title](const QString& window) { return redactForModel(window, title); });
}

QString SecretVault::restore(const QString& text) const
{
    if (!text.contains(kPlaceholderStart))
        return text;
    QHash<QString, QString> byToken;
    {
        QMutexLocker locker(&lock_);
        byToken = byToken_;
    }
    const QList<text::Regex::Match> matches = Redactor::placeholderExpression().findAll(text);
    if (matches.isEmpty())
        return text;
    QString out = text;
    // From the last to the first, so the ranges not yet handled stay valid.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const auto secret = byToken.constFind(it->text());
        if (secret != byToken.cend())
            out.replace(it->start, it->length(), secret.value());
    }
    return out;
}

QJsonValue SecretVault::redactJSON(const QJsonValue& value, const QString& key)
{
    if (!key.isEmpty() && protocolKeys().contains(key))
        return value;
    if (value.isString()) {
        const QString s = value.toString();
        return s.isEmpty() ? value : QJsonValue(redactText(s));
    }
    if (value.isObject()) {
        const QJsonObject in = value.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), redactJSON(it.value(), it.key()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(redactJSON(v, key));
        return out;
    }
    return value;
}

QJsonValue SecretVault::restoreJSON(const QJsonValue& value) const
{
    if (value.isString())
        return QJsonValue(restore(value.toString()));
    if (value.isObject()) {
        const QJsonObject in = value.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), restoreJSON(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(restoreJSON(v));
        return out;
    }
    return value;
}

QString SecretVault::Stream::feed(const QString& piece)
{
    pending += piece;
    QString release;
    if (pending.endsWith(u'{') && !pending.endsWith(QLatin1StringView("{{"))) {
        release = pending.left(pending.size() - 1);
        pending = QStringLiteral("{");
        return vault_->restore(release);
    }
    const qsizetype at = pending.lastIndexOf(QLatin1StringView("{{"));
    if (at >= 0) {
        const QString tail = pending.mid(at);
        // No placeholder is 24 characters long: a longer open tail is no placeholder.
        if (!tail.contains(QLatin1StringView("}}")) && (tail.size() < 24 || text::graphemeCount(tail) < 24)) {
            release = pending.left(at);
            pending = tail;
            return vault_->restore(release);
        }
    }
    release = pending;
    pending.clear();
    return vault_->restore(release);
}

} // namespace kestrin
