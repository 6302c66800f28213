// A note's body as the programs keep it: its text in UTF-8, which for most
// people's notes takes half the room of the QString it reads as. A large
// library's bodies are most of what the app would hold in memory, so the
// app's notes keep theirs in the index instead: their size at hand, their
// text read again from the index each time it is asked for.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrin {

class NoteBody {
public:
    // Where bodies kept in the index are read from: any thread may ask, at
    // any time. A body is found by its row and held to its note's id, so a
    // row reused by another note never lends it its text.
    class Source {
    public:
        virtual ~Source() = default;
        // The row's body as stored now; empty when the note is gone or the
        // index can't be read, null when the column is.
        virtual QByteArray read(std::int64_t row, const QString& id) const = 0;
    };

    NoteBody() = default;
    // Bodies are written as text: a QString (or a literal) is a body.
    NoteBody(const QString& text);                                    // NOLINT(google-explicit-constructor)
    NoteBody(const char* utf8) : NoteBody(QString::fromUtf8(utf8)) {} // NOLINT(google-explicit-constructor)
    // UTF-8 as the index stores it. Held as decoding it gives: a sequence
    // that isn't well formed becomes U+FFFD and a leading byte-order mark
    // goes, so that every read and the size agree.
    static NoteBody fromUtf8(QByteArrayView bytes);
    // A body left in the index, `bytes` being what its row holds now: its
    // size is counted from them, its text read from `source` when asked.
    // A later read gives the row as it is then (a sync may have changed it
    // since: the notes holding this body are read again after one).
    static NoteBody inIndex(std::shared_ptr<const Source> source, std::int64_t row, const QString& id,
                            std::optional<QByteArrayView> bytes);
    // The same, its size counted before (storedSize of the row's bytes; -1
    // for a null body).
    static NoteBody inIndexOfSize(std::shared_ptr<const Source> source, std::int64_t row, const QString& id,
                                  qsizetype size);
    // The size of the body a row's stored bytes read as.
    static qsizetype storedSize(QByteArrayView bytes);
    // storedSize of `text` stored as UTF-8, without encoding it.
    static qsizetype storedSize(const QString& text);
    // The stored bytes as the body reads them (see fromUtf8).
    static QByteArray normalized(QByteArrayView bytes);
    // The same text held: read once, for a note shown or worked on for a
    // while, whose reads must agree with each other.
    NoteBody held() const;

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)
    // The text in UTF-8; for a body in the index, read from it.
    QByteArray utf8() const;

    bool isNull() const { return null_; }
    bool isEmpty() const { return size_ == 0; }
    // In UTF-16 code units, as QString::size counts them.
    qsizetype size() const { return size_; }
    // toString().left(n), decoding no more of the body than that.
    QString left(qsizetype n) const;
    template <typename T> bool contains(const T& what, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return toString().contains(what, cs);
    }
    template <typename T> bool startsWith(const T& what, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return toString().startsWith(what, cs);
    }
    template <typename T> bool endsWith(const T& what, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return toString().endsWith(what, cs);
    }
    std::string toStdString() const { return utf8().toStdString(); }

    friend bool operator==(const NoteBody& a, const NoteBody& b);
    friend bool operator==(const NoteBody& a, const QString& b);
    friend bool operator==(const NoteBody& a, const char* b) { return a == NoteBody(b); }

private:
    // Held bodies keep their bytes here; bodies in the index keep none.
    QByteArray utf8_;
    qsizetype size_ = 0;
    bool null_ = true;
    std::shared_ptr<const Source> source_;
    std::int64_t row_ = 0;
    QString id_;
};

inline size_t qHash(const NoteBody& b, size_t seed = 0) noexcept { return qHash(b.utf8(), seed); }

} // namespace kestrin

Q_DECLARE_TYPEINFO(kestrin::NoteBody, Q_RELOCATABLE_TYPE);
