// A peer of bench_cli_search: a program that loads Qt Core, and with it the
// libraries Qt Core needs (ICU, glib, the C++ library and the rest), and
// does nothing else. Every command of `kestrin` but the bare version loads
// at least these, so this start alone is the least a `kestrin read` can take.
#include <QtGlobal>

int main()
{
    // A call into Qt Core, so that the library is loaded as it is for the tool.
    return qVersion() ? 0 : 1;
}
