#!/usr/bin/env bash
# scripts/check-format.sh [FILE...]: checks that every C++ file of the
# repository (or the files given) is as clang-format leaves it, with the
# .clang-format at the root. Lists the files that are not and fails; changes
# nothing. To format them: clang-format -i FILE...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

files=()
if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi

# One clang-format for all the files: it names each place it would change
# ("FILE:LINE:COL: error: code should be clang-formatted").
status=0
out="$(clang-format --dry-run --Werror "${files[@]}" 2>&1)" || status=$?
mapfile -t unformatted < <(printf '%s\n' "$out" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#unformatted[@]} -eq 0 ]; then
  printf '%s\n' "$out" >&2
  echo "format: clang-format failed" >&2
  exit 1
fi

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format: ${#unformatted[@]} of ${#files[@]} C++ files are not as clang-format leaves them:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "format: clang-format -i FILE... formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} C++ files checked, each as clang-format leaves it"
