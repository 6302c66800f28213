// The buttons a help page can hold: each does what the text around it
// describes (connect an agent, copy the example prompt, open a screen, reveal
// the capture log, check for updates). The help window draws and performs them.
#pragma once

#include "privacy/Agent.h"

#include <QString>

#include <optional>

namespace kestrin {

struct HelpAction {
    enum class Kind { connect, copyPrompt, permissions, tour, agentsSettings, captureLog, checkUpdates };

    Kind kind = Kind::copyPrompt;
    // The agent a connect button connects; unused by the other kinds.
    Agent agent = Agent::claudeCode;

    static HelpAction connect(Agent a) { return {Kind::connect, a}; }
    static HelpAction of(Kind k) { return {k, Agent::claudeCode}; }

    // "connect", "copyPrompt", … as views and tests name them.
    static QString kindName(Kind k);
    static std::optional<Kind> kindNamed(const QString& name);

    friend bool operator==(const HelpAction& a, const HelpAction& b)
    {
        return a.kind == b.kind && (a.kind != Kind::connect || a.agent == b.agent);
    }
};

} // namespace kestrin
