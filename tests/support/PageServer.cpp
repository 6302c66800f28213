/*
 * Serves prepared pages for many host names from one loopback HTTP server, telling the hosts apart
 * by the Host header. Tests register pages and addresses, hand the result of reach() to the code
 * that fetches, and then ask what was requested. Requests are handled on the HTTP library's
 * threads while the test runs on its own, so pages, hosts and the request log are shared under one
 * lock.
 */
#include "PageServer.h"

#include "base/network/Addresses.h"

#include <chrono>

#include <httplib.h>

namespace kestrin::test {

namespace {

// "Example.test:8080" becomes "example.test", the lower-case form in which page() stores its keys.
std::string hostWithoutPort(const std::string& header)
{
    std::string h = header.substr(0, header.rfind(':') == std::string::npos ? header.size() : header.rfind(':'));
    for (char& c : h)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return h;
}

} // namespace

PageServer::PageServer() : server_(std::make_unique<httplib::Server>())
{
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.hostHeader = req.get_header_value("Host");
        r.host = hostWithoutPort(r.hostHeader);
        r.path = req.path;
        r.userAgent = req.get_header_value("User-Agent");
        r.accept = req.get_header_value("Accept");
        r.cookie = req.get_header_value("Cookie");
        // What a host and path without a registered page get.
        Reply reply = status(404);
        {
            // The lock covers only the log and the lookup, so a slow reply doesn't block the test
            // or other requests. The request is logged before any delay, so a test can see it
            // while the reply is still held back.
            std::lock_guard guard(lock_);
            requests_.push_back(r);
            for (const auto& [key, value] : pages_)
                if (key == r.host + " " + r.path)
                    reply = value;
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        // A negative size means an ordinary body; zero or more streams that many generated bytes.
        if (reply.streamBytes >= 0) {
            const long long total = reply.streamBytes;
            const bool chunked = !reply.declareLength;
            const int pause = reply.pieceDelayMs;
            // Takes copies of the numbers because the library calls it after this handler has
            // returned, when the reply is gone.
            auto provide = [this, total, chunked, pause](size_t offset, httplib::DataSink& sink) {
                // The first piece goes out at once; the pause comes before each later one.
                if (pause > 0 && offset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                // A total of 100000 goes out as 65536 bytes and then 34464.
                std::string piece(size_t(std::min<long long>(65536, total - (long long)offset)), ' ');
                for (size_t i = 0; i < piece.size(); ++i)
                    piece[i] = streamByte((long long)(offset + i));
                // A failed write means the client no longer takes data; returning false ends the
                // stream.
                if (!sink.write(piece.data(), piece.size())) {
                    cutShort_ = true;
                    return false;
                }
                streamed_ += (long long)piece.size();
                // Without a declared length, only done() tells the client that the body is
                // complete.
                if (chunked && (long long)offset + (long long)piece.size() >= total)
                    sink.done();
                return true;
            };
            if (reply.declareLength) {
                res.set_content_provider(
                    size_t(total), reply.contentType,
                    [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
            } else {
                // The offset is counted here, going 0, 65536, 131072. It is shared so that copies
                // of the callback advance the same count.
                auto sent = std::make_shared<size_t>(0);
                res.set_chunked_content_provider(reply.contentType, [provide, sent](size_t, httplib::DataSink& sink) {
                    const size_t before = *sent;
                    *sent += 65536;
                    return provide(before, sink);
                });
            }
            return;
        }
        res.body = reply.body;
        if (!reply.contentType.empty())
            res.set_header("Content-Type", reply.contentType);
    });
    // One request per connection, so stopping never waits for an idle one.
    server_->set_keep_alive_max_count(1);
    // Bound before the thread starts, so the port is known to url() as soon as the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returning earlier would let a quick destructor call stop() before the server is listening.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

PageServer::~PageServer()
{
    // Makes listen_after_bind() return, without which the join would never end.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void PageServer::page(const QString& host, const QString& path, Reply reply)
{
    std::lock_guard guard(lock_);
    const std::string key = host.toLower().toStdString() + " " + path.toStdString();
    // The new page is appended first; the loop then erases older ones with its key and stops short
    // of the last element, which is the new one.
    pages_.emplace_back(key, std::move(reply));
    // A later page for the same key wins.
    for (auto it = pages_.begin(); it + 1 != pages_.end();) {
        if (it->first == key)
            it = pages_.erase(it);
        else
            ++it;
    }
    // An address already given through mapHost() is kept.
    if (!hosts_.contains(host.toLower()))
        hosts_.insert(host.toLower(), {QHostAddress(QHostAddress::LocalHost)});
}

void PageServer::mapHost(const QString& host, const QHostAddress& address)
{
    std::lock_guard guard(lock_);
    hosts_.insert(host.toLower(), {address});
}

QUrl PageServer::url(const QString& host, const QString& path) const
{
    // The host stays in the address as written, so the client must resolve it through the hosts of
    // reach().
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(port_).arg(path));
}

WebPage::Reach PageServer::reach(bool strict) const
{
    WebPage::Reach r;
    {
        std::lock_guard guard(lock_);
        // A copy: hosts added later are not in a Reach already handed out.
        r.hosts = hosts_;
    }
    // Strict leaves the decision to Network::isPublic alone; otherwise loopback, where this server
    // listens, is allowed as well.
    if (strict)
        r.allows = &Network::isPublic;
    else
        r.allows = [](const QHostAddress& a) { return a.isLoopback() || Network::isPublic(a); };
    return r;
}

std::vector<PageServer::Request> PageServer::requests() const
{
    std::lock_guard guard(lock_);
    // Returns a copy made under the lock, so the caller can walk it while requests still arrive.
    return requests_;
}

int PageServer::count(const QString& host, const QString& path) const
{
    std::lock_guard guard(lock_);
    int n = 0;
    // The host matches in any letter case, the path only exactly.
    for (const Request& r : requests_)
        if (r.host == host.toLower().toStdString() && r.path == path.toStdString())
            ++n;
    return n;
}

int PageServer::total() const
{
    std::lock_guard guard(lock_);
    return int(requests_.size());
}

} // namespace kestrin::test
