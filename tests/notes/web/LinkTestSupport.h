// Helpers of the page reader, link enricher and link expansion tests: running
// a task to its end from a test body, and small PDF documents made on the spot.
#pragma once

#include "support/Await.h"
#include "support/SlowBuild.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrin::test {

// Runs a task on this thread's event loop until it ends; rethrows its error.
// The bound ends a run that hangs: a sanitized build's syncs run slower.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 60000 * kSlowBuild)
{
    return await(std::move(task), timeoutMs);
}

// A one-page PDF with one text line per entry of `lines` (plain ASCII), and
// an information dictionary with a title when `title` is given.
inline QByteArray makePDF(const QStringList& lines, const std::optional<QString>& title = std::nullopt)
{
    QByteArray content = "BT /F1 12 Tf 14 TL 72 720 Td\n";
    for (const QString& line : lines) {
        QByteArray escaped = line.toLatin1();
        escaped.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
        content += "(" + escaped + ") Tj T*\n";
    }
    content += "ET\n";

    std::vector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    if (title)
        objects.push_back("<< /Title (" + title->toLatin1() + ") /Producer (test) >>");
    else
        objects.push_back("<< /Producer (test) >>");

    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) + " /Root 1 0 R /Info "
           + QByteArray::number(qsizetype(objects.size())) + " 0 R >>\nstartxref\n" + QByteArray::number(xref)
           + "\n%%EOF\n";
    return pdf;
}

} // namespace kestrin::test
