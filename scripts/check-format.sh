#!/usr/bin/env bash
# Lists the C++ files that clang-format (with the tree's .clang-format) would change, and exits 1 if
# there is any. Fix them with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (scripts/install-deps.sh)" >&2; exit 2; }
changed=()
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then changed+=("$file"); fi
done < <(git ls-files -z '*.cpp' '*.h' '*.c')
if ((${#changed[@]})); then
  echo "check-format: clang-format would change ${#changed[@]} file(s):"
  printf '  %s\n' "${changed[@]}"
  exit 1
fi
echo "check-format: all files formatted"
