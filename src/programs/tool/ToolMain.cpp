// The library the command-line tool `kestrin` loads for every command but the
// bare version (see main.cpp): the commands that need neither the network nor
// the platform adapters (read, the offline search, sync) run here, one task
// on the main thread's event loop, and the process ends only through an
// explicit exit; every other command goes on in kestrin-full (see
// cli/Dispatch.h), which installs the platform adapters.
#include "cli/Dispatch.h"
#include "cli/Tool.h"
#include "programs/tool/FinishUpdate.h"

#include <QCoreApplication>
#include <QTimer>

// Its one entry, called by `kestrin` with its own arguments; never returns.
extern "C" [[gnu::visibility("default")]] int kestrinToolMain(int argc, char** argv)
{
    const QStringList words = kestrin::cli::argumentWords(argc, argv);
    kestrin::cli::keepProcessArguments(argv);
    // kestrin-full finishes an update cut short itself, before its command.
    if (!kestrin::cli::printsVersion(words) && !kestrin::cli::runsInPlace(words))
        kestrin::cli::continueInFullTool();
    // An update cut short is finished or undone before anything runs.
    kestrin::finishInterruptedUpdate();
    if (kestrin::cli::printsVersion(words)) {
        kestrin::cli::printVersion();
        kestrin::cli::exitProcess(0);
    }
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [words] { kestrin::cli::dispatchInPlace(words); });
    app.exec();
    kestrin::cli::exitProcess(0);
}
