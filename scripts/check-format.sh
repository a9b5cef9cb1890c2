#!/usr/bin/env bash
# Checks that every C++ source and header of the tree is formatted as .clang-format says.
# Usage: check-format.sh [SOURCE_DIR]   (default: the tree this script lies in)
# In a git checkout the files are those git knows of: tracked ones and new ones not ignored,
# so a file is checked before it is first committed. Without .git (a tarball) every *.cpp and
# *.h outside the build folders is. $CLANG_FORMAT names the program (default clang-format).
set -euo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)"
clang_format="${CLANG_FORMAT:-clang-format}"

if ! command -v "$clang_format" >/dev/null; then
    echo "check-format: $clang_format not found; scripts/install-deps.sh installs it" >&2
    exit 1
fi

files=()
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
    [ "$(git -C "$root" rev-parse --show-toplevel)" = "$root" ]; then
    while IFS= read -r -d '' file; do
        # A file moved or deleted in the working tree is still in the index until committed.
        [ -f "$root/$file" ] && files+=("$file")
    done < <(git -C "$root" ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    while IFS= read -r -d '' file; do
        files+=("${file#./}")
    done < <(cd "$root" && find . \( -path './build*' -o -name '.?*' \) -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no C++ files found under $root" >&2
    exit 1
fi

report="$(mktemp)"
trap 'rm -rf "$report"' EXIT
status=0
(cd "$root" && printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" --dry-run --Werror) \
    >"$report" 2>&1 || status=$?
# Each wrong place reads "file:line:column: error: code should be clang-formatted ...".
mapfile -t unformatted < <(
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$report" |
        sort -u)
if [ ${#unformatted[@]} -ne 0 ]; then
    {
        echo "check-format: ${#unformatted[@]} file(s) not formatted as .clang-format says" \
            "($("$clang_format" --version)):"
        printf '  %s\n' "${unformatted[@]}"
        echo "Fix them with: (cd $root && $clang_format -i ${unformatted[*]})"
    } >&2
    exit 1
fi
if [ $status -ne 0 ]; then
    # Failed for another reason: a bad .clang-format, a file it cannot read.
    cat "$report" >&2
    echo "check-format: $clang_format failed (exit status $status)" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
