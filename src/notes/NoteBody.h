// A note's body as the programs keep it: its text in UTF-8, which for most
// people's notes takes half the room of the QString it reads as. A large
// library's bodies are most of what the app holds in memory, and reading
// them from the index needs no decoding; a reader decodes the body it reads.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

namespace kestrin {

class NoteBody {
public:
    NoteBody() = default;
    // Bodies are written as text: a QString (or a literal) is a body.
    NoteBody(const QString& text);                                    // NOLINT(google-explicit-constructor)
    NoteBody(const char* utf8) : NoteBody(QString::fromUtf8(utf8)) {} // NOLINT(google-explicit-constructor)
    // UTF-8 as the index stores it. Held as decoding it gives: a sequence
    // that isn't well formed becomes U+FFFD and a leading byte-order mark
    // goes, so that every read and the size agree.
    static NoteBody fromUtf8(QByteArrayView bytes);

    QString toString() const { return utf8_.isNull() ? QString() : QString::fromUtf8(utf8_); }
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)
    const QByteArray& utf8() const { return utf8_; }

    bool isNull() const { return utf8_.isNull(); }
    bool isEmpty() const { return utf8_.isEmpty(); }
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
    std::string toStdString() const { return utf8_.toStdString(); }

    friend bool operator==(const NoteBody& a, const NoteBody& b) { return a.utf8_ == b.utf8_; }
    friend bool operator==(const NoteBody& a, const QString& b) { return a.size_ == b.size() && a.toString() == b; }
    friend bool operator==(const NoteBody& a, const char* b) { return a == NoteBody(b); }

private:
    QByteArray utf8_;
    qsizetype size_ = 0;
};

inline size_t qHash(const NoteBody& b, size_t seed = 0) noexcept { return qHash(b.utf8(), seed); }

} // namespace kestrin

Q_DECLARE_TYPEINFO(kestrin::NoteBody, Q_RELOCATABLE_TYPE);
