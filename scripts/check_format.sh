#!/bin/sh
# Checks that every C++ source of the tree is formatted as .clang-format says, with the
# clang-format the style is pinned to (major version 14, Debian's clang-format-14), and lists
# the files that are not. Exit status 1 when there are any.
#
#   sh scripts/check_format.sh          check
#   sh scripts/check_format.sh --fix    rewrite the files in place
set -eu
cd "$(dirname "$0")/.."

pinned=14
tool=""
for c in clang-format-$pinned clang-format; do
    if command -v "$c" >/dev/null 2>&1 && "$c" --version | grep -q "version $pinned\."; then
        tool=$c
        break
    fi
done
if [ -z "$tool" ]; then
    echo "check_format: no clang-format $pinned (install clang-format-$pinned)" >&2
    exit 1
fi

files=$(git ls-files '*.cpp' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
    # shellcheck disable=SC2086
    "$tool" -i $files
    exit 0
fi
bad=""
for f in $files; do
    "$tool" --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
    echo "check_format: not formatted as .clang-format says (sh scripts/check_format.sh --fix):" >&2
    for f in $bad; do echo "  $f" >&2; done
    exit 1
fi
echo "check_format: $(echo "$files" | wc -l) files formatted"
