// Entry of the command-line tool `kestrin`: one task runs the command on the
// main thread's event loop; the process ends only through an explicit exit.
#include "cli/Dispatch.h"
#include "cli/Tool.h"
#include "platform/Adapters.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kestrin::installAdapters();
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    QTimer::singleShot(0, &app, [words] { kestrin::cli::dispatch(words); });
    app.exec();
    kestrin::cli::exitProcess(0);
}
