// Today's suggested questions: once per UTC day the titles of a sample of the
// notes a model may see go to the model, which proposes four questions; three
// or four usable ones are shown and kept in the settings for the day. Without
// a key, with a small library or when the model fails, the built-in questions
// fill an empty list. Main thread only.
#pragma once

#include "notes/Note.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class NotesDB;

class Suggestions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList questions READ questions NOTIFY questionsChanged)
    Q_PROPERTY(bool personal READ personal NOTIFY personalChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)

public:
    // What a usable answer leaves for the rest of its day.
    struct Cache {
        QString day; // yyyy-MM-dd in UTC
        QStringList questions;
        int noteCount = 0;
        QByteArray toJson() const;
        static std::optional<Cache> fromJson(const QByteArray& json);
    };

    explicit Suggestions(QObject* parent = nullptr);

    static Suggestions& shared();
    static void setShared(Suggestions* suggestions);

    QStringList questions() const { return questions_; }
    bool personal() const { return personal_; }
    bool working() const { return working_; }

    // Brings today's questions up to date; does nothing during a sync or a
    // running request. Never fails. `db`, the notes' index, lets what
    // Discover knows of each note tell which hold secrets.
    QCoro::Task<void> refresh(QList<Note> notes, bool syncing, std::shared_ptr<NotesDB> db = nullptr);

    static const QStringList& defaultQuestions();
    // "suggestions.v2", or "suggestions.demo.v2" in demo mode.
    static QString cacheKey();
    static std::optional<Cache> loadCache();
    // Which of some notes hold a secret, one flag a note.
    using SecretsOf = std::function<QList<bool>(const QList<Note>&)>;
    // The 40 newest notes, then up to 40 older ones drawn at random, at most
    // 6 of a folder; with `secretsOf`, of the notes holding no secret, asked
    // of the notes drawn only.
    static QList<Note> sampleNotes(const QList<Note>& notes, const SecretsOf& secretsOf = {});
    static QString promptLine(const Note& note);
    static QString prompt(const QList<Note>& sample, const QDate& today);
    // The usable questions of a reply: 3 or 4, or none.
    static std::optional<QStringList> readReply(const QString& reply);

Q_SIGNALS:
    void questionsChanged();
    void personalChanged();
    void workingChanged();

private:
    void setQuestions(const QStringList& questions);
    void setWorking(bool working);
    void fallBack();

    QStringList questions_;
    bool personal_ = false;
    bool working_ = false;
};

} // namespace kestrin
