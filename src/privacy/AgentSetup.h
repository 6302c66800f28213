// The agents' instruction files: a skill file for Claude Code and Codex, a
// marked block at the end of GEMINI.md for Gemini CLI. Whether an agent is
// present or connected is read from disk every time; nothing is kept.
#pragma once

#include "privacy/Agent.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::AgentSetup {

inline constexpr const char* startMarker = "<!-- kestrin:start";
inline constexpr const char* endMarker = "<!-- kestrin:end -->";

// $HOME when set and not empty (unchanged), else the account's home folder
// from the user database; empty when that is the root folder "/", which is
// no place for agent files.
QString homeDirectory();

// The nine-line instruction block for the tool at `command`.
QString instructions(const QString& command);

// The agent's instruction file, relative to home.
QString instructionFile(Agent agent);

bool isInstalled(Agent agent, const QString& home);
bool isConnected(Agent agent, const QString& home);

// Write and remove the instructions. Throw FileError with the file system's
// reason when a file cannot be written. Connecting refuses (Error) an agent
// that isn't installed, and notes the folders it makes; disconnecting
// removes those again once empty and returns them.
void connect(Agent agent, const QString& command, const QString& home);
QStringList disconnect(Agent agent, const QString& home);

// The copy of the person's own file that connecting keeps before it first
// adds its block there (~/.gemini/GEMINI.md.bak-kestrin); none for agents
// whose instruction files are Kestrin's own.
std::optional<QString> backupPath(Agent agent, const QString& home);
// Once disconnected: the copy goes when the file holds its text again (or
// neither holds anything); otherwise it stays, and its path is returned so
// that it can be named. None when there is no copy left.
std::optional<QString> settleBackup(Agent agent, const QString& home);

// The text without its marked block (and the separator line breaks that were
// added in front of it); unchanged when there is no complete block.
QString removeBlock(const QString& text);
void removeBlockFromFile(const QString& path);

} // namespace kestrin::AgentSetup
