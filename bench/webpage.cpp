// Taking the text out of page bodies: a realistic article page of about 1 MB,
// the largest body read (just under 8 MB), and hostile bodies made to make
// the patterns backtrack, which the time limit of each search bounds.
#include "notes/web/WebPage.h"

#include <QString>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace kestrin;

namespace {

QString articlePage(qsizetype bytes)
{
    QString page = QStringLiteral(
        "<!doctype html><html><head><title>Harbour news &mdash; the week</title>"
        "<meta property=\"og:title\" content=\"Harbour news\"><meta name=\"description\" content=\"What happened\">"
        "<style>body{margin:0}</style><script>window.dataLayer=[];</script></head><body>"
        "<header><nav><a href=/>Home</a> <a href=/news>News</a></nav></header><article>");
    int i = 0;
    while (page.size() < bytes - 200) {
        page += QStringLiteral("<h2>Section %1</h2><p>The ferries ran on time for the whole of the week, and the "
                               "harbour master said &ldquo;no delays&rdquo; were expected.</p><div class=ad>"
                               "<script>render(%1)</script></div><ul><li>Item one of section %1</li></ul>\n")
                    .arg(++i);
    }
    page += QStringLiteral("</article><footer>Contact us</footer></body></html>");
    return page;
}

void parse(benchmark::State& state, const QString& page)
{
    const QUrl url(QStringLiteral("https://www.harbour.example/news"));
    for (auto _ : state) {
        WebPage::Page p = WebPage::parseHTML(page, url, QStringLiteral("harbour.example"), 4000);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size() * 2);
}

void BM_ParseArticle1MB(benchmark::State& state)
{
    static const QString page = articlePage(1'000'000);
    parse(state, page);
}
BENCHMARK(BM_ParseArticle1MB)->Unit(benchmark::kMillisecond);

void BM_ParseArticle8MB(benchmark::State& state)
{
    static const QString page = articlePage(WebPage::kBodyLimit - 1);
    parse(state, page);
}
BENCHMARK(BM_ParseArticle8MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Tags that never close: every removal and meta pattern scans to the end.
void BM_ParseUnclosedTags(benchmark::State& state)
{
    static const QString page = [] {
        QString p;
        while (p.size() < 2'000'000)
            p += QStringLiteral("<meta name=x <script <style <article <title ") + QString(200, u'a');
        return p;
    }();
    parse(state, page);
}
BENCHMARK(BM_ParseUnclosedTags)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
