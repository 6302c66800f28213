// A notes host that ends without a word: the tool says how it ended and
// which program it was, for the bulk read (sync) and a single-note read (the
// first step of an append).
#include "cmd_world.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

// A stand-in host that ends as `body` makes it, saying nothing.
QString silentHost(const HostWorld& w, const char* name, const QByteArray& body)
{
    const QString path = w.scratch(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\ncat > /dev/null\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(HostStops, TheToolSaysHowAndWhichHost)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", "<div>Groceries</div>")});
    ASSERT_EQ(w.run({"sync"}).status, 0);
    w.writePolicy(true, false);

    const QString exits = silentHost(w, "exits-3", "exit 3");
    const QString killed = silentHost(w, "killed", "kill -9 $$");
    const struct {
        QString host;
        QString said;
    } cases[] = {
        {exits, "the notes host stopped (exit 3): " + exits},
        {killed, "the notes host was killed by signal 9: " + killed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        w.environment().insert("KESTRIN_NOTES_HOST", c.host);
        for (const QStringList& words : {QStringList{"sync"}, QStringList{"append", "p1", "--text", "more"}}) {
            const ToolResult r = w.run(words);
            EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
            // After sync's notice that it is reading.
            EXPECT_TRUE(r.err.endsWith("\nkestrin: " + c.said + "\n") || r.err == "kestrin: " + c.said + "\n")
                << r.err.toStdString();
        }
    }
}
