// The coding agents Kestrin can connect to its command-line tool.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrin {

enum class Agent { claudeCode, codex, gemini };

namespace Agents {

// Every agent, in the order they are offered.
const QList<Agent>& all();
// "claude", "codex", "gemini".
QString rawValue(Agent a);
std::optional<Agent> fromRawValue(const QString& raw);
// "Claude Code", "Codex (ChatGPT)", "Gemini CLI".
QString displayName(Agent a);

} // namespace Agents
} // namespace kestrin
