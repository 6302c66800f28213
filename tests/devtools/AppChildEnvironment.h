// The world of an application run as a child process by these tests: its own
// folders in a temporary directory, drawn off screen, every service it could
// reach a closed loopback port and its links kept to this machine, so nothing
// leaves the machine.
#pragma once

#include "support/TestSupport.h"

#include <QProcessEnvironment>

namespace kestrin::test {

// KESTRIN_TIME_SCALE for runs whose deliberate waits (the pictures' settling,
// the sheets' waits, the reel's pauses) stand for time a person or a distant
// service needs: the loopback services here answer at once.
inline constexpr const char* kQuickWaits = "0.05";

inline QProcessEnvironment appChildEnvironment(const TempDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", dir.file("data"));
    env.insert("XDG_CONFIG_HOME", dir.file("config"));
    env.insert("HOME", dir.path());
    env.insert("KESTRIN_DATA_DIR", dir.file("kestrin"));
    env.insert("KESTRIN_FONTS_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    // The demo notes' links: previews and page snapshots stay on this
    // machine, and no name of theirs is asked of the resolver.
    env.insert("KESTRIN_LINKS_LOOPBACK_ONLY", "1");
    return env;
}

} // namespace kestrin::test
