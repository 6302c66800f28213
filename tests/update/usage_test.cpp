// Usage counters (search throttle, active days) and the report's send rule
// against a real HTTP server on loopback.
#include "base/Settings.h"
#include "update/Usage.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

using namespace kestrin;

namespace {

// The trailing "Z" in the texts passed here makes the result a UTC time, so the day boundaries
// tested below do not depend on the time zone of the machine.
QDateTime at(const char* iso) { return QDateTime::fromString(iso, Qt::ISODate); }

// Runs a coroutine to its end from plain test code. The wrapper awaits the task and then sets a
// flag, while waitUntil polls that flag.
void runTask(QCoro::Task<void> t)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await t;
        done = true;
    };
    // Both the lambda and the task it returns are named locals, because the coroutine uses the
    // captured references after its first suspension.
    auto w = wrapper();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
}

} // namespace

TEST(UsageCount, SearchThrottleAndActiveDays)
{
    test::TempDir tmp;
    Settings s(tmp.file("settings.json"));
    // The throttle's clock lives outside Settings, so a fresh settings file does not clear it.
    // Without the reset, a search counted earlier in the process could swallow the first one here.
    Usage::detail::resetSearchClock();
    const QDateTime t0 = at("2026-03-01T23:00:00Z");
    Usage::detail::count(s, Usage::Event::search, t0);             // first of the run counts
    Usage::detail::count(s, Usage::Event::search, t0.addSecs(10)); // too soon
    Usage::detail::count(s, Usage::Event::search, t0.addSecs(30)); // exactly 30 s: too soon
    Usage::detail::count(s, Usage::Event::search, t0.addSecs(31)); // counts
    // The second count also shows that refused searches do not move the clock: 31 s is measured
    // from t0. Measured from the refused call at 30 s, it would be 1 s and too soon.
    EXPECT_EQ(s.intValue("usage.search", 0), 2);
    EXPECT_EQ(s.intValue("usage.activeDays", 0), 1);
    EXPECT_EQ(s.stringValue("usage.lastActive"), "2026-03-01");

    // 23:00 plus 3600 s is exactly midnight, so the first instant of a UTC day already belongs to
    // the new day. The call at 3700 s falls on the same day and adds none.
    Usage::detail::count(s, Usage::Event::ask, t0.addSecs(3600)); // next UTC day
    EXPECT_EQ(s.intValue("usage.ask", 0), 1);
    EXPECT_EQ(s.intValue("usage.activeDays", 0), 2);
    EXPECT_EQ(s.stringValue("usage.lastActive"), "2026-03-02");
    Usage::detail::count(s, Usage::Event::note, t0.addSecs(3700));
    EXPECT_EQ(s.intValue("usage.activeDays", 0), 2);
}

TEST(UsagePayload, KeysAndDefaults)
{
    test::TempDir tmp;
    Settings s(tmp.file("settings.json"));
    const QDateTime now = at("2026-05-06T12:00:00Z");
    QJsonObject p = Usage::detail::payload(s, now);
    EXPECT_EQ(p.value("firstDay").toString(), "2026-05-06");
    EXPECT_FALSE(s.contains("usage.firstDay")) << "the fallback day is not stored";
    EXPECT_FALSE(p.contains("lastActive"));
    EXPECT_EQ(p.value("id").toString().size(), 36);
    EXPECT_EQ(p.value("id").toString(), p.value("id").toString().toLower());
    EXPECT_EQ(Usage::detail::payload(s, now).value("id"), p.value("id")) << "the id is made once";
    EXPECT_EQ(p.value("version").toString(), "1.2.3");
    for (const char* k : {"ask", "note", "search", "activeDays"})
        EXPECT_EQ(p.value(k).toInteger(), 0) << k;
}

TEST(UsageSend, OnlyA204IsRecordedAndSharingOffSendsNothing)
{
    httplib::Server server;
    // Atomic because the handler runs on a server thread while the test reads and changes these
    // values. lastBody is a plain string and is read only after the request has finished.
    std::atomic<int> status{200};
    std::atomic<int> received{0};
    std::string lastBody;
    server.Post("/api/ping", [&](const httplib::Request& req, httplib::Response& res) {
        ++received;
        lastBody = req.body;
        res.status = status;
    });
    // Binding comes before the thread starts, so the port is known when the address is built.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const QUrl url(QString("http://127.0.0.1:%1/api/ping").arg(port));

    test::TempDir tmp;
    Settings s(tmp.file("settings.json"));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    runTask(Usage::detail::sendIfDue(s, false, url, now));
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(s.contains("usage.lastSent")) << "200 is not accepted";
    const QJsonObject sent = QJsonDocument::fromJson(QByteArray::fromStdString(lastBody)).object();
    EXPECT_TRUE(sent.contains("search"));

    status = 204;
    // The same time as the refused attempt: a 200 leaves no mark, so the report is still due at
    // once.
    runTask(Usage::detail::sendIfDue(s, false, url, now));
    EXPECT_EQ(received, 2);
    EXPECT_TRUE(s.dateValue("usage.lastSent").has_value());

    runTask(Usage::detail::sendIfDue(s, false, url, now.addSecs(3600))); // within 24 h
    // 90000 s is 25 h, past the daily limit, so only the demo flag can hold this one back. The
    // same goes for the sharing switch below.
    runTask(Usage::detail::sendIfDue(s, true, url, now.addSecs(90000))); // demo mode
    s.setBool("usage.share", false);
    runTask(Usage::detail::sendIfDue(s, false, url, now.addSecs(90000))); // sharing off
    EXPECT_EQ(received, 2);
    s.setString("usage.share", "no"); // not a Boolean: sharing on
    runTask(Usage::detail::sendIfDue(s, false, url, now.addSecs(90000)));
    // This send at the same 25 h mark proves the report was due, so the two calls before it were
    // stopped by their switches and not by the interval.
    EXPECT_EQ(received, 3);

    server.stop();
    // listen_after_bind returns once the server stops. The join must follow, since destroying a
    // joinable std::thread ends the process.
    thread.join();
}
