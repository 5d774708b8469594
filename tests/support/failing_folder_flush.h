#pragma once

namespace quorbel::test {

// While one lives, flushing a folder (fsync on a folder's descriptor) fails with EIO, in every
// thread, as on a disk that fails just after a rename. Files still flush normally.
//
// It works by defining fsync in the test program, in front of the C library's: only a program
// that uses this class gets that definition.
class FolderFlushFailure {
public:
    FolderFlushFailure();
    ~FolderFlushFailure();
    FolderFlushFailure(const FolderFlushFailure&) = delete;
    FolderFlushFailure& operator=(const FolderFlushFailure&) = delete;
};

}  // namespace quorbel::test
