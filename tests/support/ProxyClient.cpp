/*
 * Plays a plain TCP client on a second thread while the calling thread runs Qt's event loop, so a
 * proxy living on the calling thread can answer it. Two flags tie the threads together: `done`
 * tells the loop that the client has finished, and `served` tells the client that the loop has
 * come back. The answer and the closed state are plain variables, written by the client thread and
 * read only after join().
 */
#include "support/ProxyClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrin::test {

std::string askProxy(quint16 port, const std::string& bytes, Then then, bool* closed, int limitMs)
{
    std::string answer;
    std::atomic<bool> done{false};
    std::atomic<bool> served{false};
    bool ended = false;
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. The limit
        // holds for each recv, not for the exchange as a whole.
        timeval limit{limitMs / 1000, (limitMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            for (std::size_t sent = 0; sent < bytes.size();) {
                // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
                // connection closed by the proxy an error here instead of a SIGPIPE that would end
                // the test program.
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            if (then == Then::stopsSending)
                ::shutdown(fd, SHUT_WR);
            if (then != Then::goes) {
                char buffer[4096];
                ssize_t n = 0;
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    answer.append(buffer, std::size_t(n));
                // recv gives 0 only when the proxy closed in order; a timeout or a reset gives -1
                // and leaves `ended` false.
                ended = n == 0;
            }
        }
        ::close(fd);
        done = true;
        // A proxy that holds the test's thread (a loop that never yields)
        // would hang the test: it ends here, said plainly.
        for (int waited = 0; !served && waited < 30000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!served) {
            std::fputs("askProxy: the proxy's thread has not returned to its event loop for 30 s\n", stderr);
            std::abort();
        }
    });
    QElapsedTimer timer;
    timer.start();
    // Allows 5 s beyond the client's own limit, so a silent proxy normally ends in the client's
    // recv timeout first.
    while (!done && timer.elapsed() < limitMs + 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Must come before join(): the client thread waits for this flag and aborts the program after
    // about 30 s without it.
    served = true;
    client.join();
    *closed = ended;
    return answer;
}

} // namespace kestrin::test
