// One stripped `cmake --install` of this build, shared by every test that
// only looks at an install or copies it. Installing costs tens of seconds of
// stripping and hashing, and each test runs in a process of its own, so the
// install is made once per state of the build (programs, resources, install
// rules) under tests/fixtures and reused until the build changes. A test that
// changes an install works on a copy of it.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kestrin::test {

struct PreparedInstall {
    QString prefix;  // empty when the install failed
    QString failure; // the install's output when it failed
};

// The prepared install for the build as it is now, made when missing or
// stale. Processes asking at once wait for the one that makes it.
const PreparedInstall& preparedInstall();

// The bytes `make` gives for the prepared install, made once for it and kept
// beside it under `name` (an archive of a release made from it, say). Empty
// when the install failed or `make` gave nothing.
QByteArray preparedBeside(const QString& name, const std::function<QByteArray()>& make);

} // namespace kestrin::test
