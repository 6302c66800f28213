// Second-process halves: a test that must run part of itself in a fresh
// process (demo mode, a sound server, a second reader of a file) runs this
// program again with --gtest_filter naming the half, in a suite whose name
// ends in "Child". Those suites run only inside their parents: a run without
// a filter of its own (ctest's listing of the tests among them) leaves them out.
#pragma once

namespace kestrin::test {

// After InitGoogleTest: without an explicit filter, excludes every "*Child" suite.
void leaveChildHalvesToTheirParents();

} // namespace kestrin::test
