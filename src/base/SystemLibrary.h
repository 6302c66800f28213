// A shared library of the system loaded the first time a program calls it
// rather than at its start. Every library a program links is mapped and
// relocated before main() whether or not that run uses it, at a page fault
// apiece for each page touched; most runs never read an archive, a task file
// or a signature, so those libraries are loaded here, on demand.
//
// A source file declares the library once and each function it calls:
//
//     namespace {
//     constinit const SystemLibrary libcrypto("libcrypto.so.3");
//     KESTRIN_LIBRARY_FUNCTION(libcrypto, EVP_MD_CTX_new);
//     }
//
// Each declaration is a function object with the name and type of the
// library's own declaration, which it hides inside the enclosing namespace:
// calls read as they would against the linked library. The program does not
// link the library, so a call that bypasses these declarations fails to link.
//
// An entry point checks `load()` once and degrades when the library is
// missing; a call made without that check, or to a function the library
// lacks, ends the program as the dynamic loader itself would have at start.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace kestrin {

class SystemLibrary {
public:
    // `soname`: the file name with its ABI version, e.g. "libarchive.so.13".
    constexpr explicit SystemLibrary(const char* soname) : soname_(soname) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // Loads it on the first call (from any thread); whether it is loaded.
    bool load() const;
    // Why it could not be loaded: the loader's own words, with the file's name.
    QString error() const;
    const char* soname() const { return soname_; }

    // The address of a function of it; the program ends when there is none.
    void* function(const char* name) const;

private:
    const char* soname_;
    mutable std::once_flag once_;
    mutable void* handle_ = nullptr;
    mutable char error_[256] = {};
};

template <const SystemLibrary& Library, typename Signature> class LibraryFunction;

template <const SystemLibrary& Library, typename R, typename... Args> class LibraryFunction<Library, R (*)(Args...)> {
public:
    using Pointer = R (*)(Args...);
    constexpr explicit LibraryFunction(const char* name) : name_(name) {}

    R operator()(Args... args) const
    {
        Pointer f = function_.load(std::memory_order_acquire);
        if (!f) {
            f = reinterpret_cast<Pointer>(Library.function(name_));
            function_.store(f, std::memory_order_release);
        }
        return f(args...);
    }

private:
    const char* name_;
    mutable std::atomic<Pointer> function_{nullptr};
};

} // namespace kestrin

// A function object named and typed after the library's declaration of `name`,
// calling it in `library` (a SystemLibrary in the same file).
#define KESTRIN_LIBRARY_FUNCTION(library, name)                                                                        \
    constinit const ::kestrin::LibraryFunction<library, decltype(&::name)> name { #name }
