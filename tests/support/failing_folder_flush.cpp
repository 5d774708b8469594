/*
 * Puts an fsync in front of the C library's that fails with EIO on folders while the count of
 * living FolderFlushFailure objects is above zero, and hands every other flush to the system's
 * fsync.
 */
#include "tests/support/failing_folder_flush.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

std::atomic<int> failingFolderFlushes{0};

}  // namespace

namespace quorbel::test {

FolderFlushFailure::FolderFlushFailure() {
    ++failingFolderFlushes;
}

FolderFlushFailure::~FolderFlushFailure() {
    --failingFolderFlushes;
}

}  // namespace quorbel::test

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto systemFsync = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    if (failingFolderFlushes.load() > 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return systemFsync(fd);
}
