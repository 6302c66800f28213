// A small web server on loopback for the tests of the page reader, the link
// enricher and link expansion. It serves a table of pages by host name (taken
// from the Host header, so one server plays many sites) and path, records
// every request, and hands out the reader's `Reach` that maps those names to
// itself: the only way anything in this program reads from loopback.
//
//   PageServer web;
//   web.page("news.example", "/a", PageServer::html("<title>A</title>..."));
//   auto page = await(WebPage::fetch(web.url("news.example", "/a"), 4000, 2, 5, web.reach()));
#pragma once

#include "notes/web/WebPage.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kestrin::test {

class PageServer {
public:
    struct Reply {
        int status = 200;
        std::string contentType = "text/html"; // empty: no Content-Type header
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        int delayMs = 0; // before answering
        // A generated body of this many bytes, sent in 64 KiB pieces, with a
        // declared length or chunked; -1: `body` as it is.
        long long streamBytes = -1;
        bool declareLength = true;
        int pieceDelayMs = 0; // between pieces of a generated body
    };

    // Byte `i` of every generated body: letters that do not compress away.
    static char streamByte(long long i) { return char('a' + (i * 7919 + i / 13) % 26); }

    struct Request {
        std::string host; // without the port
        std::string path;
        std::string hostHeader;
        std::string userAgent;
        std::string accept;
        std::string cookie; // the Cookie header, empty when none was sent
    };

    static Reply reply(int status, std::string contentType, std::string body)
    {
        Reply r;
        r.status = status;
        r.contentType = std::move(contentType);
        r.body = std::move(body);
        return r;
    }
    // A generated body of `bytes` bytes.
    static Reply stream(long long bytes, bool declareLength, std::string contentType = "text/plain",
                        int pieceDelayMs = 0)
    {
        Reply r;
        r.contentType = std::move(contentType);
        r.streamBytes = bytes;
        r.declareLength = declareLength;
        r.pieceDelayMs = pieceDelayMs;
        return r;
    }
    static Reply html(std::string body) { return reply(200, "text/html; charset=utf-8", std::move(body)); }
    static Reply status(int code) { return reply(code, "text/html", std::string()); }
    static Reply redirect(int code, const std::string& location)
    {
        Reply r = reply(code, "text/html", std::string());
        r.headers.emplace_back("Location", location);
        return r;
    }

    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    int port() const { return port_; }
    // Serves `reply` for GET `path` on `host` (lower case, no port).
    void page(const QString& host, const QString& path, Reply reply);
    // Points `host` at an address other than this server, for the tests of
    // what the reader refuses; nothing is ever sent there.
    void mapHost(const QString& host, const QHostAddress& address);
    // "http://host:port" + path.
    QUrl url(const QString& host, const QString& path) const;

    // The page server's names mapped to loopback; loopback and public
    // addresses allowed. `strict` keeps the program's own check instead, so
    // loopback stays out of reach.
    WebPage::Reach reach(bool strict = false) const;

    std::vector<Request> requests() const;
    int count(const QString& host, const QString& path) const;
    int total() const;
    // Whether the client went away before a streamed body was complete, and
    // how many bytes were handed to the connection by then.
    bool streamCutShort() const { return cutShort_; }
    long long streamedBytes() const { return streamed_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, Reply>> pages_; // key "host path"
    std::vector<Request> requests_;
    QHash<QString, QList<QHostAddress>> hosts_;
    std::atomic<bool> cutShort_{false};
    std::atomic<long long> streamed_{0};
};

} // namespace kestrin::test
