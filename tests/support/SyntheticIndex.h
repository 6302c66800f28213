// A generated library of a few hundred notes, indexed with real sentence
// vectors, and golden files of what searches and reads give on it. The tests
// that pin results compare with the golden file; run them once with
// KESTRIN_WRITE_FIXTURES=1 to write it anew from the current code.
#pragma once

#include "bench/SyntheticLibrary.h"

#include <QJsonObject>
#include <QString>

namespace kestrin::test {

// 300 notes, seed 22: the same library on every machine.
const bench::SyntheticLibrary& fixtureLibrary();

// Indexes the library into `folder` as the indexer does note by note, and
// tags every seventh note. The index is made once for the test program's
// build (in the build's tests/fixtures) and copied from there.
void buildFixtureIndex(const QString& folder);

// The tags given to note i, none for most notes.
QStringList fixtureTags(int i);

// True when this run writes golden files instead of comparing with them.
bool writingFixtures();
// tests/data/<name>; empty when missing.
QJsonObject readFixture(const QString& name);
void writeFixture(const QString& name, const QJsonObject& content);

} // namespace kestrin::test
