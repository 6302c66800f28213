// RawNote JSON: the string literals it writes are the bytes Qt's own JSON
// writer gives for the same text (every kind of character, surrogates with
// and without their partner), and what it writes reads back as it was.
#include "notes/bridge/RawNoteJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

QByteArray quotedByQt(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

TEST(RawNoteJSON, QuotesAsQtsWriterDoes)
{
    QStringList texts = {"",
                         "plain",
                         "\"quoted\" \\ back/slash",
                         QString::fromLatin1("\x00\x01\x08\x09\x0A\x0B\x0C\x0D\x1F\x7F", 10),
                         "\u00E9t\u00E9 \u0800 \uFFFD \uFFFE \uFFFF",
                         "\U0001F99C \U0010FFFF",
                         QString(QChar(0xD83E)),
                         QString(QChar(0xDD9C)) + QStringLiteral("x"),
                         QString(QChar(0xDBFF)) + QChar(0xD800)};
    QRandomGenerator random(20261214);
    for (int i = 0; i < 5000; ++i) {
        QString s;
        const int n = random.bounded(0, 24);
        for (int k = 0; k < n; ++k) {
            // Mostly the ranges where the encodings change, surrogates among them.
            static const char16_t edges[] = {0x00,  0x1F,   0x20,   0x22,   0x5C,   0x7F,   0x80,   0x7FF,
                                             0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
            s += random.bounded(3) == 0 ? QChar(edges[random.bounded(int(std::size(edges)))])
                                        : QChar(char16_t(random.bounded(0x10000)));
        }
        texts.append(s);
    }
    for (const QString& text : texts)
        ASSERT_EQ(RawNoteJSON::quote(text), quotedByQt(text)) << text.toStdString();
}

TEST(RawNoteJSON, ANoteReadsBackAsItWasWritten)
{
    RawNote note{"x-coredata://TEST/ICNote/p1", "Harbour \"log\"",         QString(), "Notes", std::nullopt,
                 "2026-12-01T10:00:00.000Z",    "2026-12-02T10:00:00.000Z"};
    for (int i = 0; note.body.size() < 1024 * 1024; ++i)
        note.body += QStringLiteral("Line %1: ferries \u00E9t\u00E9 \U0001F99C\t\"quay\" \\ \n").arg(i);
    EXPECT_EQ(RawNoteJSON::decode(RawNoteJSON::compact(note)), note);
    note.folderId = "f-notes";
    EXPECT_EQ(RawNoteJSON::decodeList(RawNoteJSON::prettyList({note, note})), QList<RawNote>({note, note}));
    // A folder note's other names and description, read on the fast path
    // and through QJsonDocument alike.
    note.file = "Harbour log.md";
    note.aliases = "Quay\nBerth \"7\"";
    note.description = "Where the ferries tie up";
    EXPECT_EQ(RawNoteJSON::decode(RawNoteJSON::compact(note)), note);
    EXPECT_EQ(RawNoteJSON::decodeList(RawNoteJSON::prettyList({note, note})), QList<RawNote>({note, note}));
    EXPECT_EQ(RawNoteJSON::decodeListByDocument(RawNoteJSON::prettyList({note})), QList<RawNote>({note}));
    EXPECT_TRUE(RawNoteJSON::compact(note).endsWith(",\"aliases\":\"Quay\\nBerth \\\"7\\\"\",\"description\":"
                                                    "\"Where the ferries tie up\"}"));
}
