// One HTTP GET of an address the program did not choose itself (a link in a
// note, a captured page, a link's picture, the update feed), with the
// guarantees reading the web on a person's behalf needs:
//   - the address policy (LinkEnricher::isFetchable) on the address and on
//     every redirect, and every address a name resolves to must pass `Reach`;
//   - the request goes to one of the checked addresses (the name kept for the
//     Host header and TLS), so a second lookup (DNS rebinding) cannot move it;
//   - redirects followed one checked hop at a time, never from https to http;
//   - a size cap (the body is abandoned as soon as it reaches it), one time
//     limit for the whole request, no cookies sent or kept, no compression.
//
//   CheckedFetch::Options options;
//   options.maxBytes = 2'000'000;
//   options.contentTypes = {"image/*"};
//   auto request = CheckedFetch::get(url, options);
//   CheckedFetch::Result r = co_await request;
//   if (r.ok()) use(r.body, r.contentType, r.finalURL);
#pragma once

#include "notes/web/FetchReach.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace kestrin {

class CheckedFetch {
public:
    // Where a request may connect. The program always uses `internet()`:
    // names looked up by the system resolver, and only public addresses
    // (Network::isPublic). Tests bring their loopback server within reach
    // with a hosts table and a wider test; nothing else changes it.
    using Reach = FetchReach;

    struct Options {
        // Bodies of this many bytes or more give nothing; reading stops there.
        qint64 maxBytes = 8'000'000;
        // Seconds for the whole request: lookups, redirects and body.
        double timeout = 12.0;
        // Media types taken, lower case, "type/*" for a whole family; empty
        // takes any answer, one without a Content-Type too.
        QStringList contentTypes;
        int redirectLimit = 20;
        QByteArray accept = "*/*";
        QByteArray userAgent = defaultUserAgent();
        Reach reach = Reach::internet();
    };

    enum class Outcome {
        ok,          // a 2xx answer within every limit
        refused,     // the address policy turned an address or redirect down
        unreachable, // no address for the name, or none answered
        timedOut,    // the time limit passed
        tooLarge,    // the body reached maxBytes
        badStatus,   // an answer other than 2xx (or a redirect past the limit)
        wrongType,   // a 2xx answer of a media type not in contentTypes
        failed,      // anything else: a broken answer, TLS, a cut-off body, a compressed one
    };

    struct Result {
        Outcome outcome = Outcome::failed;
        int status = 0;      // the last HTTP status seen; 0 when none
        QByteArray body;     // only when ok
        QString contentType; // the Content-Type header, lower case; may be empty
        QUrl finalURL;       // the address that answered, after redirects

        bool ok() const { return outcome == Outcome::ok; }
    };

    // GET `url` under `options`. Never throws. Resumes on the calling
    // thread's event loop (see Network::shared).
    static QCoro::Task<Result> get(QUrl url, Options options);

    // Whether `contentType` (a header value, parameters allowed) is one of
    // `accepted` ("text/html", "image/*"); an empty list takes anything.
    static bool acceptsType(const QString& contentType, const QStringList& accepted);

    // What the program calls itself: a common desktop browser, as many sites
    // answer other clients with a page of no use.
    static QByteArray defaultUserAgent();
};

} // namespace kestrin
