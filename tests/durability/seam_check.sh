#!/bin/bash
# The Paradox engine reaches the operating system's files only through its file system seam
# (paradox/io/file_system.h): no engine source but the POSIX implementation of the seam may call
# the system's file functions or std::filesystem's operations. Paths (std::filesystem::path) are
# fine everywhere. Tests (*_test.cpp), the fuzz folder and the simulated disk (a test double, which
# can copy its files to a real folder) are not the engine.
# Usage: seam_check.sh [repository root]
set -u
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root/paradox" || exit 2

allowed='^io/(posix_file_system|simulated_disk)\.cpp$'
# The system's calls: any of them with the global "::" (as the seam writes them), and those whose
# names are no member of ours without it.
calls='(^|[^[:alnum:]_])::(open|openat|creat|close|read|pread|preadv|write|pwrite|pwritev|lseek|fsync|fdatasync|flock|fcntl|lockf|ftruncate|truncate|rename|renameat|unlink|unlinkat|mkdir|rmdir|stat|lstat|fstat|opendir|readdir|realpath|fopen)\s*\(|\b(pread|preadv|pwrite|pwritev|lseek|fsync|fdatasync|sync_file_range|flock|fcntl|lockf|ftruncate|openat|unlinkat|renameat|lstat|fstat|opendir|readdir|realpath|fopen|freopen|creat)\s*\('
filesystem_ops='(std::filesystem|\bfs)::(exists|remove|remove_all|rename|copy|copy_file|create_director(y|ies)|create_hard_link|create_symlink|directory_iterator|recursive_directory_iterator|is_regular_file|is_directory|is_symlink|status|symlink_status|file_size|resize_file|last_write_time|permissions|space|canonical|weakly_canonical|absolute|current_path|temp_directory_path|equivalent|read_symlink)\b'
streams='std::(i|o)?fstream\b|\bFILE\s*\*'

problems=0
while IFS= read -r file; do
  [[ "$file" =~ $allowed ]] && continue
  hits=$(grep -nE "$calls|$filesystem_ops|$streams" "$file" | grep -vE '^[0-9]+:\s*//')
  if [ -n "$hits" ]; then
    echo "$file calls the operating system outside the file system seam:"
    echo "$hits" | sed 's/^/  /'
    problems=$((problems + 1))
  fi
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | grep -vE '(_test\.cpp$|^fuzz/)' | sort)

if [ "$problems" -ne 0 ]; then
  echo "seam check: $problems file(s) reach the operating system directly"
  exit 1
fi
echo "seam check: every engine file reaches the files through paradox/io/file_system.h"
