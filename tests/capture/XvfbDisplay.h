// A private X server for one test: Xvfb on a free display number, stopped when
// the object goes. Skips nothing: a test that needs it fails without Xvfb.
#pragma once

#include <QByteArray>
#include <QProcess>

namespace kestrin::test {

class XvfbDisplay {
public:
    XvfbDisplay()
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        // -displayfd: the server picks a free number and writes it to us.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.start();
        if (!server_.waitForStarted(10000))
            return;
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(10000))
            out += server_.readAllStandardOutput();
        const QByteArray number = out.trimmed();
        if (!number.isEmpty())
            name_ = ":" + number;
    }
    ~XvfbDisplay()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"; empty when the server did not start.
    QByteArray name() const { return name_; }

private:
    QProcess server_;
    QByteArray name_;
};

} // namespace kestrin::test
