// Another program writing a note while Kestrin writes it (appending with
// O_APPEND, as editors' autosave and sync tools do, or rewriting it) loses
// no byte: its write is held at each step of Kestrin's (before the file is
// touched, once the new bytes are synced, once the file was checked, once it
// was replaced), and afterwards the file holds the other program's lines
// and Kestrin's change, each once, or Kestrin refuses and the file is the
// other program's. Then a real program appends all through 100 writes, and
// every line either side reported written is there once.
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrin;
using folder::FolderError;
using folder::FolderNote;
using folder::NotesFolder;
using Step = NotesFolder::WriteStep;

namespace {

constexpr int kLinesPerWrite = 4;

// Another program's append: open, write at the end, close.
void appendAsAnotherProgram(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// Another program's save in place: the same file, truncated and written.
void rewriteAsAnotherProgram(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// The note at `rel`, found through the reply a sync gets.
FolderNote& noteAt(NotesFolder& f, const QString& rel)
{
    const QJsonArray notes = QJsonDocument::fromJson(f.changesReply(QString())).object().value("notes").toArray();
    for (const QJsonValue& v : notes)
        if (v.toObject().value("file").toString() == rel)
            if (FolderNote* n = f.noteById(v.toObject().value("id").toString()))
                return *n;
    throw std::runtime_error("no note " + rel.toStdString());
}

QByteArray utf16(const char* text)
{
    QStringEncoder e(QStringEncoder::Utf16LE);
    return e(QString::fromUtf8(text));
}

const QByteArray kPlan = "# Plan\n\nShip it.\n\nMore later.\n";
const QByteArray kTheirs = "- synced from the phone\n";

enum class Kind { appendInPlace, appendByRename, set, setTouching, setRewritten };
enum class Other { appends, holdsOpenAndAppends, rewrites };

struct Case {
    const char* name;
    Kind kind;
    std::optional<Step> step; // none: at beforeWrite
    Other other;
    QByteArray expected; // empty: refused, the file is the other program's
};

// An append of "Call Dana" to kPlan (as UTF-16 with its mark for the write
// by rename, which can't append in place), a set of "Ship it." to "Ship it
// today.", a set of the line the other program's line follows.
const QByteArray kAppended = kPlan + "\nCall Dana\n";
const QByteArray kTheirsThenOurs = kPlan + kTheirs + "\nCall Dana\n";
const QByteArray kOursThenTheirs = kAppended + kTheirs;
const QByteArray kSetWithTheirs = "# Plan\n\nShip it today.\n\nMore later.\n" + kTheirs;
const QByteArray kRewritten = "# Plan\n\nShip it.\n\nMore, later.\n";

const Case kCases[] = {
    {"append in place, theirs before the file is touched", Kind::appendInPlace, std::nullopt, Other::appends,
     kTheirsThenOurs},
    {"append in place, theirs between the check and the write", Kind::appendInPlace, Step::checked, Other::appends,
     kTheirsThenOurs},
    {"append in place, theirs after it", Kind::appendInPlace, Step::replaced, Other::appends, kOursThenTheirs},
    {"append by rename, theirs before the file is touched", Kind::appendByRename, std::nullopt, Other::appends,
     kTheirsThenOurs},
    {"append by rename, theirs once the new file is synced", Kind::appendByRename, Step::synced, Other::appends,
     kTheirsThenOurs},
    {"append by rename, theirs between the check and the rename", Kind::appendByRename, Step::checked, Other::appends,
     kOursThenTheirs},
    {"append by rename, theirs through the old file held open", Kind::appendByRename, Step::replaced,
     Other::holdsOpenAndAppends, kOursThenTheirs},
    {"append by rename, theirs after the rename", Kind::appendByRename, Step::replaced, Other::appends,
     kOursThenTheirs},
    {"set, theirs before the file is touched", Kind::set, std::nullopt, Other::appends, kSetWithTheirs},
    {"set, theirs once the new file is synced", Kind::set, Step::synced, Other::appends, kSetWithTheirs},
    {"set, theirs between the check and the rename", Kind::set, Step::checked, Other::appends, kSetWithTheirs},
    {"set, theirs through the old file held open", Kind::set, Step::replaced, Other::holdsOpenAndAppends,
     kSetWithTheirs},
    {"set, the old file rewritten in place after the check", Kind::setRewritten, Step::checked, Other::rewrites,
     "# Plan\n\nShip it today.\n\nMore, later.\n"},
    {"set of the line theirs follows, once synced: refused", Kind::setTouching, Step::synced, Other::appends, {}},
    {"set of the line theirs follows, theirs after the check", Kind::setTouching, Step::checked, Other::appends,
     "# Plan\n\nShip it.\n\nMore much later.\n" + kTheirs},
};

TEST(NotesFolderRace, AnotherProgramsWriteDuringKestrinsIsKeptAtEveryStep)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file("vault"), path = vault + "/Plan.md";
        const bool wide = c.kind == Kind::appendByRename;
        const QByteArray original = wide ? "\xff\xfe" + utf16(kPlan.constData()) : kPlan;
        const QByteArray theirs = wide ? utf16(kTheirs.constData()) : kTheirs;
        test::writeBytes(path, original);
        NotesFolder f(vault, tmp.file("data"));
        FolderNote& n = noteAt(f, "Plan.md");
        const QString html = f.load(n, true).html;

        int heldFd = -1;
        bool done = false;
        const auto other = [&] {
            if (std::exchange(done, true))
                return;
            if (c.other == Other::holdsOpenAndAppends) {
                ASSERT_EQ(::write(heldFd, theirs.constData(), size_t(theirs.size())), ssize_t(theirs.size()));
            } else if (c.other == Other::rewrites) {
                rewriteAsAnotherProgram(path, kRewritten);
            } else {
                appendAsAnotherProgram(path, theirs);
            }
        };
        if (c.other == Other::holdsOpenAndAppends)
            heldFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (c.step)
            f.duringWrite = [&](Step s) {
                if (s == *c.step)
                    other();
            };
        else
            f.beforeWrite = other;

        std::optional<FolderError> refused;
        try {
            if (c.kind == Kind::appendInPlace || c.kind == Kind::appendByRename) {
                f.append(n, QString(), QStringLiteral("Call Dana"));
            } else {
                QString edited = html;
                if (c.kind == Kind::setTouching)
                    edited.replace("More later.", "More much later.");
                else
                    edited.replace("Ship it.", "Ship it today.");
                ASSERT_NE(edited, html);
                f.set(n, edited);
            }
        } catch (const FolderError& e) {
            refused = e;
        }
        if (heldFd >= 0)
            ::close(heldFd);
        EXPECT_TRUE(done) << "the other program's write was held there";
        const QByteArray now = test::readAll(path);
        if (c.expected.isEmpty()) {
            ASSERT_TRUE(refused.has_value()) << now.toStdString();
            EXPECT_EQ(refused->kind(), FolderError::Kind::changed);
            EXPECT_TRUE(refused->message().contains("Plan.md")) << refused->message().toStdString();
            EXPECT_EQ(now, original + theirs) << "the other program's file, as it left it";
        } else {
            ASSERT_FALSE(refused.has_value()) << refused->message().toStdString();
            const QByteArray expected = wide ? "\xff\xfe" + utf16(c.expected.constData()) : c.expected;
            EXPECT_EQ(now, expected);
        }
        const QStringList hidden = QDir(vault).entryList({".*"}, QDir::Hidden | QDir::Files);
        EXPECT_TRUE(hidden.isEmpty()) << "no temporary file left: " << hidden.join(", ").toStdString();
    }
}

// Between Kestrin's read and its append (two runs of the host), another
// program appends: the lines go after its lines, and undo (a read, then a
// set of the HTML read before the append) takes out Kestrin's lines alone.
// A change since the read that isn't an addition at the end refuses it.
TEST(NotesFolderRace, AnAppendAfterAnotherProgramAddedSinceTheReadGoesAfterItAndUndoesAlone)
{
    test::TempDir tmp;
    const QString vault = tmp.file("vault"), path = vault + "/Plan.md";
    test::writeBytes(path, kPlan);
    QString readHtml;
    const auto run = [&](const std::function<void(NotesFolder&, FolderNote&)>& work) {
        NotesFolder f(vault, tmp.file("data"));
        work(f, noteAt(f, "Plan.md"));
        f.save();
    };
    run([&](NotesFolder& f, FolderNote& n) { readHtml = f.load(n, true).html; });
    appendAsAnotherProgram(path, kTheirs);
    run([&](NotesFolder& f, FolderNote& n) { f.append(n, QString(), QStringLiteral("Call Dana")); });
    EXPECT_EQ(test::readAll(path), kTheirsThenOurs);
    run([&](NotesFolder& f, FolderNote& n) {
        f.load(n, true);
        f.set(n, readHtml);
    });
    EXPECT_EQ(test::readAll(path), kPlan + kTheirs) << "undone: Kestrin's line out, the other program's kept";

    // Changed elsewhere than at its end since the read: refused, untouched.
    run([&](NotesFolder& f, FolderNote& n) { f.load(n, true); });
    const QByteArray edited = "# Plan\n\nShip it now.\n\nMore later.\n" + kTheirs;
    rewriteAsAnotherProgram(path, edited);
    run([&](NotesFolder& f, FolderNote& n) {
        try {
            f.append(n, QString(), QStringLiteral("Call Dana"));
            ADD_FAILURE() << "appended";
        } catch (const FolderError& e) {
            EXPECT_EQ(e.kind(), FolderError::Kind::changed);
        }
    });
    EXPECT_EQ(test::readAll(path), edited);
}

// A program appends numbered lines (O_APPEND, one write each), a few as fast
// as it can all through each of 100 writes of Kestrin's (appends and sets, each
// read just before as the host does): it starts once the write is recorded
// and stops once the write returns (it pauses between, so that the read
// before each write holds). Every line it wrote is in the file once, in its
// order; every append Kestrin reported made is there once, none it refused;
// the last set reported made is what the first paragraph says.
TEST(NotesFolderRace, AProgramAppendingThroughAHundredWritesLosesNoLine)
{
    test::TempDir tmp;
    const QString vault = tmp.file("vault"), path = vault + "/Log.md";
    test::writeBytes(path, "# Log\n\nRound 0.\n\n");
    NotesFolder f(vault, tmp.file("data"));
    FolderNote& n = noteAt(f, "Log.md");

    std::atomic<bool> going{false}, idle{true}, stop{false};
    std::atomic<int> written{0}, inWrite{0}, during{0};
    std::vector<QByteArray> lines; // the appender's, read once it stopped
    std::thread appender([&] {
        while (!stop) {
            if (!going || inWrite == kLinesPerWrite) {
                idle = true;
                std::this_thread::yield();
                continue;
            }
            idle = false;
            if (!going)
                continue;
            const QByteArray line = "- from the phone " + QByteArray::number(written) + " during write "
                                    + QByteArray::number(during) + "\n";
            lines.push_back(line);
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
            if (fd >= 0)
                ::close(fd);
            if (!ok)
                break;
            ++written;
            ++inWrite;
            std::this_thread::yield();
        }
    });
    const auto pause = [&] {
        going = false;
        while (!idle)
            std::this_thread::yield();
    };
    f.beforeWrite = [&] {
        inWrite = 0;
        ++during;
        going = true;
    };
    QList<int> appended;
    int lastSet = 0, made = 0;
    for (int w = 1; w <= 100; ++w) {
        try {
            const QString html = f.load(n, true).html;
            if (w % 2) {
                f.append(n, QString(), QStringLiteral("Kestrin %1").arg(w));
                appended.append(w);
            } else {
                QString edited = html;
                edited.replace(QStringLiteral("Round %1.").arg(lastSet), QStringLiteral("Round %1.").arg(w));
                f.set(n, edited);
                lastSet = w;
            }
            ++made;
        } catch (const FolderError& e) {
            EXPECT_EQ(e.kind(), FolderError::Kind::changed) << e.message().toStdString();
        }
        pause();
    }
    stop = true;
    appender.join();

    const QByteArray file = test::readAll(path);
    std::cout << made << " of 100 writes made while another program appended " << written << " lines\n";
    for (const QByteArray& line : lines)
        EXPECT_EQ(file.count(line), 1) << line.toStdString();
    for (int w = 1; w <= 100; w += 2) {
        const QByteArray line = QByteArray("Kestrin ") + QByteArray::number(w) + "\n";
        EXPECT_EQ(file.count(line), appended.contains(w) ? 1 : 0) << "append " << w;
    }
    EXPECT_TRUE(file.startsWith("# Log\n\nRound " + QByteArray::number(lastSet) + ".\n"))
        << file.left(40).toStdString();
}

} // namespace
