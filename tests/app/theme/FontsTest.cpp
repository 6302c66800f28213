// Downloaded fonts against a fonts service on loopback: the CSS variants, the
// file names, registration, the waits for the font database, and no network.
#include "app/theme/Fonts.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace kestrin;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans with its family renamed (same length), so the font database
// learns a family it did not know.
QByteArray renamedFont(const QByteArray& family)
{
    // Gives empty bytes when the new name is not exactly 11 bytes or the font cannot be read. The
    // length rule matters because a font file finds its tables by byte offset, and a longer or
    // shorter name would shift everything after it.
    QFile f(QString::fromLatin1(kDejaVu));
    if (family.size() != 11 || !f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    data.replace("DejaVu Sans", family);
    // The same name also stands in the file as UTF-16 with the high byte first, so D is the bytes
    // 00 44. Both spellings are replaced, or the font database could still read the old family.
    QByteArray from, to;
    for (char c : QByteArray("DejaVu Sans"))
        from.append('\0').append(c);
    for (char c : family)
        to.append('\0').append(c);
    data.replace(from, to);
    return data;
}

// The fonts service: CSS at /css2 (by family parameter), files under /files/.
class FontServer {
public:
    // Tests fill both maps before they start a download. The handlers read them on the server's
    // threads without the lock, so they must not change while requests are running.
    std::map<std::string, std::pair<int, std::string>> css; // decoded family parameter -> status, body
    std::map<std::string, std::string> files;               // file name -> bytes
    // Appended to by the server's threads under the mutex; tests read it through log().
    std::vector<std::string> requests;

    FontServer()
    {
        server.Get("/css2", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string family = req.get_param_value("family");
            {
                std::lock_guard lock(m);
                // Logged before the lookup, so refused requests count too. The raw target is kept,
                // with + for a space, whereas the key looked up in the map is decoded.
                requests.push_back("css:" + req.target);
            }
            auto it = css.find(family);
            if (it == css.end()) {
                res.status = 400;
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "text/css");
        });
        // The part of the path after /files/ is the key; a name the test did not register gets
        // 404.
        server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            {
                std::lock_guard lock(m);
                requests.push_back("file:" + name);
            }
            auto it = files.find(name);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "font/ttf");
        });
        // Binding comes before the thread starts, so the port the system picked is known by the
        // time origin() is called.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // A server that never starts fails the test rather than hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server.is_running()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the font server did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~FontServer()
    {
        // Stopping must come first: the thread sits in the listening loop until then, and joining
        // it earlier would wait forever.
        server.stop();
        thread.join();
    }
    QString origin() const { return QString("http://127.0.0.1:%1").arg(port); }
    std::string url(const std::string& file) const { return origin().toStdString() + "/files/" + file; }
    // Returns a copy made under the lock, so a test can compare it while the server is still able
    // to add entries.
    std::vector<std::string> log()
    {
        std::lock_guard lock(m);
        return requests;
    }

private:
    httplib::Server server;
    std::thread thread;
    std::mutex m;
    int port = 0;
};

template <typename T> T await(QCoro::Task<T> task)
{
    // Empty until the task finishes, which tells a task still running from one that finished with
    // false or an empty list.
    std::optional<T> out;
    // The coroutine reaches out and task through the lambda's captures, so the lambda is a named
    // local that stays alive during the wait; a temporary would be gone after the first
    // suspension.
    auto runner = [&]() -> QCoro::Task<> { out = co_await std::move(task); };
    auto t = runner();
    EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }, 20000));
    // After a timeout the expectation above has already failed, and the caller gets a default
    // value instead of an exception from an empty optional.
    return out.value_or(T{});
}

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so machines without this font report
        // a skip and not a failure.
        if (!QFile::exists(QString::fromLatin1(kDejaVu)))
            GTEST_SKIP() << "needs fonts-dejavu-core";
        // Each test has its own folder and server, so file lists and request logs start empty.
        // Both members are built before SetUp runs, so the origin is already known here.
        Fonts::setFolder(dir.file("fonts"));
        Fonts::setService({server.origin(), server.origin()});
    }
    test::TempDir dir;
    FontServer server;
};

} // namespace

TEST(FontsParts, RequestVariantsAndFileNames)
{
    // The order is the order of asking: first with the four weights, then the bare family.
    EXPECT_EQ(Fonts::requestVariants("Playfair Display"),
              QStringList({"Playfair+Display:wght@400;500;600;700", "Playfair+Display"}));
    EXPECT_EQ(Fonts::fileName("Playfair Display", 0), "Playfair-Display-0.ttf");
    EXPECT_EQ(Fonts::fileName("IBM Plex Mono", 12), "IBM-Plex-Mono-12.ttf");
}

TEST(FontsParts, AddressesComeFromUrlsOfTheFileHostOnly)
{
    // The a.ttf address stands twice and is kept twice here; repeats are dropped later, in the
    // download. The gstaticXcom line checks that the dot in the host is matched as a dot, not as
    // any character, and the woff2 line that only ttf files are taken.
    const QString css = R"(@font-face { src: url(https://fonts.gstatic.com/s/lora/v1/a.ttf) format('truetype'); }
@font-face { src: url(https://fonts.gstatic.com/s/lora/v1/b.ttf); }
@font-face { src: url(https://evil.example/s/x.ttf); }
@font-face { src: url(https://fonts.gstatic.com/s/lora/v1/c.woff2); }
@font-face { src: url(https://fonts.gstaticXcom/s/y.ttf); }
@font-face { src: url(https://fonts.gstatic.com/s/lora/v1/a.ttf); })";
    EXPECT_EQ(Fonts::fontAddresses(css, "https://fonts.gstatic.com"),
              QStringList({"https://fonts.gstatic.com/s/lora/v1/a.ttf", "https://fonts.gstatic.com/s/lora/v1/b.ttf",
                           "https://fonts.gstatic.com/s/lora/v1/a.ttf"}));
}

TEST(FontsParts, OverrideAddressMustBeSecureOrLoopback)
{
    EXPECT_TRUE(Fonts::serviceFromOverride("http://127.0.0.1:9"));
    // The trailing slash is dropped, so that appending a path such as /css2 does not give a double
    // slash.
    EXPECT_EQ(Fonts::serviceFromOverride("http://localhost:8080/")->cssBase, "http://localhost:8080");
    EXPECT_EQ(Fonts::serviceFromOverride("http://127.0.0.1:9")->fileOrigin, "http://127.0.0.1:9");
    EXPECT_TRUE(Fonts::serviceFromOverride("https://fonts.example.org"));
    EXPECT_FALSE(Fonts::serviceFromOverride("http://fonts.example.org"));
    EXPECT_FALSE(Fonts::serviceFromOverride("ftp://127.0.0.1"));
    EXPECT_FALSE(Fonts::serviceFromOverride("not a url"));
}

TEST_F(FontsTest, WeightedRequestFailsThenTheBareOneIsUsed)
{
    const QByteArray font = renamedFont("KestrinLoad");
    server.css["Kestrin Load:wght@400;500;600;700"] = {500, ""};
    // Four addresses become three: a.ttf is number 0, missing.ttf number 1 and b.ttf number 2. The
    // 404 for number 1 does not stop the rest, and the download still counts as a success.
    server.css["Kestrin Load"] = {200, "src: url(" + server.url("a.ttf") + ");\nsrc: url(" + server.url("a.ttf")
                                           + ");\nsrc: url(" + server.url("missing.ttf") + ");\nsrc: url("
                                           + server.url("b.ttf") + ");"};
    server.files["a.ttf"] = font.toStdString();
    server.files["b.ttf"] = font.toStdString();
    EXPECT_TRUE(await(Fonts::download("Kestrin Load")));
    const auto log = server.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "css:/css2?family=Kestrin+Load:wght@400;500;600;700&display=swap");
    EXPECT_EQ(log[1], "css:/css2?family=Kestrin+Load&display=swap");
    EXPECT_EQ(std::count(log.begin(), log.end(), "file:a.ttf"), 1); // duplicates fetched once
    // Numbering follows the de-duplicated list; the missing file leaves a gap.
    EXPECT_EQ(QDir(dir.file("fonts")).entryList(QDir::Files),
              QStringList({"Kestrin-Load-0.ttf", "Kestrin-Load-2.ttf"}));
}

TEST_F(FontsTest, WeightedCssWithoutTtfFallsBackToTheBareRequest)
{
    // The answer is a good one, status 200, but holds no ttf address, so it counts as a failure
    // just like an error status.
    server.css["Kestrin Two:wght@400;500;600;700"] = {200, "src: url(" + server.url("x.woff2") + ");"};
    server.css["Kestrin Two"] = {200, "no fonts here"};
    EXPECT_FALSE(await(Fonts::download("Kestrin Two")));
    // Two CSS requests and nothing else: fetching x.woff2 would have added a third entry.
    EXPECT_EQ(server.log().size(), 2u);
}

TEST_F(FontsTest, EnsureDownloadsOnlyMissingFamiliesOnce)
{
    // A family the system already has, put in the list to show that it causes no request.
    const QString known = QFontDatabase::families().value(0);
    ASSERT_FALSE(known.isEmpty());
    Fonts::refreshInstalled();
    server.css["KestrinTest:wght@400;500;600;700"] = {200, "src: url(" + server.url("t.ttf") + ");"};
    // The font database is shared by the whole process, so each test that registers a font uses a
    // family name of its own; a reused one would already count as installed.
    server.files["t.ttf"] = renamedFont("KestrinTest").toStdString();
    const QStringList missing = await(Fonts::ensure({"KestrinTest", known, "KestrinTest"}));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(",").toStdString();
    EXPECT_TRUE(Fonts::installed().contains("KestrinTest"));
    // Comparing the whole log proves both points at once: no request for the known family, and a
    // single download for the family listed twice.
    EXPECT_EQ(server.log(), (std::vector<std::string>{"css:/css2?family=KestrinTest:wght@400;500;600;700&display=swap",
                                                      "file:t.ttf"}));
    // Installed now: no more requests.
    EXPECT_TRUE(await(Fonts::ensure({"KestrinTest"})).isEmpty());
    EXPECT_EQ(server.log().size(), 2u);
}

TEST_F(FontsTest, AFamilyListedUnderAnotherNameIsStillMissing)
{
    server.css["Kestrin Else:wght@400;500;600;700"] = {200, "src: url(" + server.url("e.ttf") + ");"};
    // The file downloads and loads, but names itself KestrinOthr. What counts is the family the
    // database lists, not whether the download worked.
    server.files["e.ttf"] = renamedFont("KestrinOthr").toStdString();
    EXPECT_EQ(await(Fonts::ensure({"Kestrin Else"})), QStringList({"Kestrin Else"}));
}

TEST_F(FontsTest, WithoutNetworkEveryMissingFamilyIsReported)
{
    // Port 1 on loopback is not expected to have a listener, so connections fail quickly and
    // nothing leaves the machine.
    Fonts::setService({"http://127.0.0.1:1", "http://127.0.0.1:1"});
    // The missing families come back in alphabetical order, not in the order they were asked for.
    EXPECT_EQ(await(Fonts::ensure({"Nowhere Sans", "Absent Serif"})), QStringList({"Absent Serif", "Nowhere Sans"}));
    EXPECT_TRUE(await(Fonts::ensure({})).isEmpty());
}

TEST_F(FontsTest, LaunchRegistrationTakesLowerCaseTtfAndOtfOnly)
{
    // Opening a file for writing does not create its folder, so the folder has to be there first.
    QDir().mkpath(dir.file("fonts"));
    auto write = [&](const QString& name, const QByteArray& family) {
        QFile f(dir.file("fonts/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(renamedFont(family));
    };
    // All three files hold valid fonts with different families, so whatever is left out is left
    // out for its file name and not for its content.
    write("Saved-0.ttf", "KestrinSavd");
    write("Upper-0.TTF", "KestrinUpCs");
    write("notes.txt", "KestrinText");
    Fonts::registerDownloaded();
    EXPECT_TRUE(Fonts::installed().contains("KestrinSavd"));
    EXPECT_FALSE(Fonts::installed().contains("KestrinUpCs"));
    EXPECT_FALSE(Fonts::installed().contains("KestrinText"));
}
