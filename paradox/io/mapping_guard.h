#pragma once
// Mapped files that another program shortens. Reading a page of a mapping past the file's new
// end raises SIGBUS, which would end the process in the middle of a request. While a mapping is
// guarded, the guard's handler puts zero pages in place of what the file lost, from the page that
// failed to the end of the mapping, and marks the mapping: the reader carries on, reads zeros,
// and has to check lost() before it trusts what it read. A SIGBUS anywhere else takes its
// course as before.
//
// The guard is the process's one handler for SIGBUS and keeps its mappings in a fixed table that
// the handler can read without locks: a signal handler can reach nothing else.
#include <cstddef>
#include <memory>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

// Takes over `length` bytes at `address` (a mapping of which the first `file_bytes` come from a
// file; munmap'ed when the result goes). nullptr, and the mapping released, when the guard's
// table is full or the handler cannot be installed: the caller then reads the file instead.
std::unique_ptr<FileMapping> guard_mapping(void* address, std::size_t length, std::size_t file_bytes);

// Turns every guarded mapping of the process into memory of its own with the same content at the
// same place, before this process lets go of the locks that kept the files from changing (or
// changes them itself). A mapping that cannot be copied is marked lost.
void detach_mappings() noexcept;

// How many times the handler has put zeros in place of a shortened file's pages.
std::size_t mapped_losses();

}  // namespace tessaro::paradox
