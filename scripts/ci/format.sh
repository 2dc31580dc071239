#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says (clang-format 14,
# Debian's clang-format-14). Reformat with:
#   git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
set -euo pipefail
source "$(dirname "$0")/../common.sh"
cd "$repo_root"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find plugin dsp ui tools standalone tests bench -name '*.cpp' -o -name '*.h' | sort)
fi

if ! clang-format-14 --dry-run --Werror "${files[@]}"; then
    echo "format: the files above are not formatted; run: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i" >&2
    exit 1
fi
echo "format: ${#files[@]} C++ files laid out as .clang-format says"
