// The editor's text of a note, with the characters a text field flattens (no-
// break spaces, line and paragraph separators) put back wherever the person
// didn't change the text around them.
#include "app/note/EditedSource.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

struct Case {
    const char16_t* name;
    QString source;
    // The person's change, made on the flattened text.
    std::function<QString(QString)> change;
    QString expected;
};

TEST(EditedSource, FlattenedCharactersComeBackWhereThePersonDidNotType)
{
    const QString nb(QChar(0x00A0));
    const QString ls(QChar(0x2028));
    const QList<Case> cases{
        {u"no change", "Prix\u00A0: 10\u00A0€\n", [](QString t) { return t; }, "Prix\u00A0: 10\u00A0€\n"},
        {u"another line changed", "« Oui\u00A0»\nold\n", [](QString t) { return t.replace("old", "new"); },
         "« Oui\u00A0»\nnew\n"},
        {u"the same line changed elsewhere", "a\u00A0b middle c\u00A0d\n",
         [](QString t) { return t.replace("middle", "centre"); }, "a\u00A0b centre c\u00A0d\n"},
        {u"a line added between", "x\u00A0y\nz\u00A0w\n", [](QString t) { return t.replace("x y\n", "x y\nnew\n"); },
         "x\u00A0y\nnew\nz\u00A0w\n"},
        {u"a line removed", "one\u00A01\ntwo\nthree\u00A03\n", [](QString t) { return t.replace("two\n", ""); },
         "one\u00A01\nthree\u00A03\n"},
        {u"a line separator kept", "first" + ls + "second\nthird\n",
         [](QString t) { return t.replace("third", "3rd"); }, "first" + ls + "second\n3rd\n"},
        {u"a space typed beside a no-break one keeps both", "a\u00A0b\n",
         [](QString t) { return t.replace("a b", "a  b"); }, "a\u00A0 b\n"},
        {u"no flattened character: the edit as it is", "plain\n", [](QString t) { return t.replace("plain", "text"); },
         "text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        const QString edited = c.change(EditedSource::flattened(c.source));
        EXPECT_EQ(EditedSource::restore(c.source, edited), c.expected);
    }
}

} // namespace
