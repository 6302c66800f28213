// What the agent commands share: the agents named on the command line, the
// tool's own location (the link's destination) and paths shown with "~".
#pragma once

#include "privacy/Agent.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::cli {

// No words or the one word "all": every agent found under `home`. Otherwise
// one agent per word (any letter case), repeats kept; fails on any other word.
QList<Agent> parseAgents(const QStringList& words, const QString& home);

// The running tool's own file, every symbolic link resolved, so a run through
// ~/.local/bin/kestrin reports the program the link points at.
QString executablePath();

// The home folder agent files go under (AgentSetup::homeDirectory); fails
// when there is none to use (HOME unset and the account's home is "/").
QString agentHome();
// The message of that failure.
QString noHomeMessage();

// The account's home folder from the user database, whatever HOME says.
QString accountHome();
// The path with every occurrence of the account's home folder replaced by "~".
QString withTilde(const QString& path);

} // namespace kestrin::cli
