// The launch switches, each read once per process.
#include "base/Demo.h"

#include <QFile>

#include <cstring>

// The C library's own list of the variables, as the process started with them.
extern char** environ;

namespace kestrin {

namespace Demo {

const QStringList& processArguments()
{
    static const QStringList args = [] {
        QStringList out;
        QFile f(QStringLiteral("/proc/self/cmdline"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const QByteArray all = f.readAll();
        const QList<QByteArray> parts = all.split('\0');
        // The buffer ends with a NUL, which leaves one empty piece at the end.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            out.append(QString::fromLocal8Bit(parts[i]));
        return out;
    }();
    return args;
}

const QMap<QString, QString>& environmentSnapshot()
{
    // Read straight from the C library's list: every command reads it
    // first thing, and Qt's own copy of the environment costs a command as
    // much as its lookup in the index.
    static const QMap<QString, QString> env = [] {
        QMap<QString, QString> out;
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            // A name given twice keeps its first value, as getenv finds it.
            if (!eq || eq == *e)
                continue;
            const QString name = QString::fromLocal8Bit(*e, eq - *e);
            if (!out.contains(name))
                out.insert(name, QString::fromLocal8Bit(eq + 1));
        }
        return out;
    }();
    return env;
}

bool switchIsOn(const QStringList& arguments, const QMap<QString, QString>& environment, const QString& word,
                const QString& variable)
{
    // The program's own name is never a switch.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == word)
            return true;
    const auto it = environment.constFind(variable);
    return it != environment.cend() && *it == QLatin1String("1");
}

bool isOn()
{
    static const bool on =
        switchIsOn(processArguments(), environmentSnapshot(), QStringLiteral("--demo"), QStringLiteral("KESTRIN_DEMO"));
    return on;
}

bool noSync()
{
    static const bool on = switchIsOn(processArguments(), environmentSnapshot(), QStringLiteral("--no-sync"),
                                      QStringLiteral("KESTRIN_NO_SYNC"));
    return on;
}

} // namespace Demo

} // namespace kestrin
