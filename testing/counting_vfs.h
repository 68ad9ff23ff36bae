// A SQLite VFS for tests that cut a process short between file operations:
// it wraps the default VFS, becomes the default itself, and calls a hook
// after every write, sync and truncate of a database, its -wal or its
// -journal, and after every delete. The -shm file is a memory map, never
// written through here, so it is not counted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantu::testing {

// `operation` is "write", "sync", "truncate" or "delete"; `path` the file's.
using FileOperationHook = std::function<void(std::string_view operation, const std::string& path)>;

// Registers the VFS as the process's default (once; later calls only
// replace the hook). Connections opened before keep the VFS they had.
void install_counting_vfs(FileOperationHook hook);

}  // namespace vantu::testing
