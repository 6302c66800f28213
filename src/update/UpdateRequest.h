// One GET of the updater (the feed, a release archive): no cache, no
// cookies, a time limit, a byte ceiling past which the body is abandoned,
// and progress as the body arrives. The update host is the program's own
// choice, not an address found in a note, so the link policy of CheckedFetch
// does not apply; the feed's own rules (https, or http on loopback) do.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

struct UpdateRequest {
    struct Result {
        bool answered = false; // an HTTP answer came (any status)
        int status = 0;        // 0 when there was no HTTP answer
        QByteArray body;       // the whole body, when answered and within the ceiling
        bool tooLong = false;  // the body passed the ceiling; nothing kept
        QString error;         // the transport's description when not answered
    };

    // Received bytes so far and the length the server announced (0 when none).
    using Progress = std::function<void(qint64 received, qint64 announced)>;

    // GET `url` with `userAgent`; `timeoutMs` bounds any stall of the
    // transfer; bodies longer than `ceiling` bytes are abandoned.
    static QCoro::Task<Result> get(QUrl url, QByteArray userAgent, int timeoutMs, qint64 ceiling,
                                   Progress progress = {});
};

} // namespace kestrin
