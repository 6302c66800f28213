// Keeps secrets on this machine: before text goes to a language model every
// secret is swapped for a placeholder "{{secret_N}}", and the placeholders in
// every reply (text, JSON, tool-call arguments, streamed pieces) are swapped
// back. One vault per process keeps a secret's placeholder for its lifetime.
#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

namespace kestrin {

class SecretVault {
public:
    // A secret already in the vault, found in a text.
    struct KnownSecret {
        QString value;
        QString token;
    };

    // Restores placeholders in a reply that arrives in pieces, holding back
    // what may be the start of a placeholder until it is complete. Belongs to
    // one reader of one reply. When the reply ends, the reader restores what
    // is left in `pending` and shows it when it is not empty.
    class Stream {
    public:
        explicit Stream(const SecretVault& vault = SecretVault::shared()) : vault_(&vault) {}
        // The text that is safe to show now (possibly empty), restored.
        QString feed(const QString& piece);

        QString pending; // received but not yet released

    private:
        const SecretVault* vault_;
    };

    SecretVault() = default;
    SecretVault(const SecretVault&) = delete;
    SecretVault& operator=(const SecretVault&) = delete;

    // The process's vault, created empty on first use.
    static SecretVault& shared();
    static void setShared(SecretVault* vault);

    // The placeholder of `value`: the one it already has, or the next one.
    QString token(const QString& value);
    // Secrets already in the vault (6 or more characters) that occur in
    // `text`, longest first.
    QList<KnownSecret> knownSecrets(const QString& text) const;

    // `text` with known and newly found secrets replaced by placeholders. A
    // text met again since the vault last learned a secret gets the answer it
    // got then: a request sends the same titles and bodies many times over.
    QString redactText(const QString& text);
    // The same, with the note's title giving context to the first lines; the
    // title is not returned.
    QString redactForModel(const QString& text, const QString& title);
    // The first `n` characters of the redacted text. Redaction comes first so
    // that a secret cut in half by the limit is still found whole; the cut
    // never ends inside a placeholder. Only a window around the cut is
    // redacted (Redactor::onPrefix): nothing far beyond it is looked at or kept.
    QString redactTextPrefix(const QString& text, qsizetype n);
    QString redactForModelPrefix(const QString& text, const QString& title, qsizetype n);

    // `text` with every placeholder this vault minted replaced by its secret;
    // other placeholders stay as written.
    QString restore(const QString& text) const;

    // A JSON value with every string redacted, except what sits under one of
    // the protocol keys. `key` is the member name the value sits under (none
    // at the top of a request body).
    QJsonValue redactJSON(const QJsonValue& value, const QString& key = QString());
    // A JSON value with every string restored.
    QJsonValue restoreJSON(const QJsonValue& value) const;

    // Members of request bodies that are never touched: "model", "role",
    // "type", "tools", "tool_choice", "input_audio", "image_url", "format",
    // "reasoning", "stream".
    static const QSet<QString>& protocolKeys();

private:
    QString redactUnanswered(const QString& text);

    struct Known {
        QString value;
        QString token;
        qsizetype length; // in characters
    };

    mutable QMutex lock_;
    QHash<QString, QString> byValue_;
    QHash<QString, QString> byToken_;
    QList<Known> known_;
    QHash<quint64, QList<qsizetype>> knownByPrefix_;
    // Answers of redactText since the last placeholder was minted; a new
    // secret may sit in any of them, so minting forgets them all.
    QHash<QString, QString> answers_;
    qsizetype answerUnits_ = 0;
};

} // namespace kestrin
