// Entry of kestrin-full, which runs every command of the tool: one task runs
// the command on the main thread's event loop; the process ends only through
// an explicit exit.
#include "platform/Adapters.h"
#include "cli/Dispatch.h"
#include "cli/Tool.h"
#include "programs/tool/FinishUpdate.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    // An update cut short is finished or undone before anything runs.
    kestrin::finishInterruptedUpdate();
    QCoreApplication app(argc, argv);
    kestrin::installAdapters();
    const QStringList words = kestrin::cli::argumentWords(argc, argv);
    kestrin::cli::keepProcessArguments(argv);
    kestrin::cli::setToolPath(QString::fromLocal8Bit(argv[0]));
    QTimer::singleShot(0, &app, [words] { kestrin::cli::dispatch(words); });
    app.exec();
    kestrin::cli::exitProcess(0);
}
