// A folder's entries read straight from its descriptor in blocks: a stream
// over it (fdopendir) costs three more calls a folder, and a walk of a notes
// folder meets thousands of folders.
#pragma once

#include <cstddef>
#include <memory>

#include <dirent.h>
#include <unistd.h>

namespace kestrin {

class DirEntries {
public:
    // Takes `fd` and closes it at the end.
    explicit DirEntries(int fd) : fd_(fd) {}
    ~DirEntries() { ::close(fd_); }
    DirEntries(const DirEntries&) = delete;
    DirEntries& operator=(const DirEntries&) = delete;

    // The next entry, or none at the end (or when the folder can't be read).
    // An entry without an inode is a removed file's, as readdir skips it.
    const dirent64* next()
    {
        for (;;) {
            if (at_ >= size_) {
                const ssize_t n = ::getdents64(fd_, buffer_.get(), kBuffer);
                if (n <= 0)
                    return nullptr;
                size_ = std::size_t(n);
                at_ = 0;
            }
            const auto* e = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
            at_ += e->d_reclen;
            if (e->d_ino != 0)
                return e;
        }
    }

private:
    static constexpr std::size_t kBuffer = 32768;
    int fd_;
    // Not zeroed: getdents64 fills what is read. Zeroed, the buffers of a
    // walk of 30k folders were a gigabyte of memset.
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
    std::size_t size_ = 0;
    std::size_t at_ = 0;
};

} // namespace kestrin
