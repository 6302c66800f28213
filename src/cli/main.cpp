// Entry of the command-line tool `kestrin`.
#include <cstdio>
#include <cstring>

// Prints the program's name and version to standard output and exits with status 0, whether or not
// a version word is among the arguments.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--version") == 0
            || std::strcmp(argv[i], "version") == 0) {
            std::printf("kestrin %s\n", KESTRIN_VERSION);
            return 0;
        }
    }
    std::printf("kestrin %s\n", KESTRIN_VERSION);
    return 0;
}
