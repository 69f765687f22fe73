#!/usr/bin/env bash
# Fails when a C++ source or header in the repository is off the .clang-format style.
# Mend with: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$fmt" >/dev/null 2>&1; then
  echo "check-format: $fmt is not installed" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$fmt" --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above are off the repository's style" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow the style"
