#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not use.
# The allowed edges are the table between the "layers" markers in README.md,
# next to the architecture picture: a file in folder L may include headers of
# the folders listed for L (its own included), and the single headers listed
# there (an entry ending in .h), except the headers listed for L in the
# table's last column. A sub-folder listed in the table (fbxio/fbx6) is a
# layer of its own: a file or header belongs to the deepest listed folder
# that holds it. Folders outside the table (tests/, benchmarks/) may include
# anything.
#   check-layers.sh [ROOT]   (default: the repository this script is in)
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "check-layers.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

declare -A allowed headers forbidden
while IFS='|' read -r _ layer uses never _; do
  layer="${layer//[ \`]/}"
  uses="${uses//\`/}"
  uses="${uses//,/ }"
  never="${never//\`/}"
  never="${never//,/ }"
  [ -n "$layer" ] || continue
  allowed[$layer]="$layer"
  headers[$layer]=""
  for use in $uses; do
    case "$use" in
      *.h) headers[$layer]+=" $use" ;;
      *) allowed[$layer]+=" $use" ;;
    esac
  done
  forbidden[$layer]="$never"
done < <(sed -n '/<!-- layers -->/,/<!-- \/layers -->/p' README.md | grep -E '^\| *`[a-z0-9/]+`')
if [ "${#allowed[@]}" -eq 0 ]; then
  echo "check-layers: no layer table found in README.md" >&2
  exit 2
fi

# Listed first, so that a failing git ends the check (named) instead of
# leaving it nothing to check.
sources=$(git ls-files '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' '*.rc')
# layer_of PATH: sets `found` to the deepest folder of the table that holds
# PATH, or to nothing.
layer_of() {
  local dir="${1%/*}"
  found=""
  [ "$dir" != "$1" ] || return 0                  # no folder: a header beside the file or a generated one
  while :; do
    if [ -n "${allowed[$dir]+x}" ]; then found="$dir"; return 0; fi
    [ "${dir%/*}" != "$dir" ] || return 0
    dir="${dir%/*}"
  done
}

status=0
while IFS= read -r file; do
  layer_of "$file"
  layer="$found"
  [ -n "$layer" ] || continue
  while IFS=: read -r line target; do
    layer_of "$target"
    dir="$found"
    [ -n "$dir" ] || continue                      # not a project layer (system, test support, beside the file)
    case " ${allowed[$layer]} ${headers[$layer]} " in
      *" $dir "* | *" $target "*) ;;
      *) echo "$file:$line: layer '$layer' includes '$target' of layer '$dir'"; status=1; continue ;;
    esac
    case " ${forbidden[$layer]} " in
      *" $target "*) echo "$file:$line: layer '$layer' may not include '$target'"; status=1 ;;
    esac
  done < <({ grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$file" || [ $? -eq 1 ]; } |
           sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')  # (grep's 1: a file without includes)
done <<<"$sources"
if [ "$status" -ne 0 ]; then
  echo "check-layers: upward includes found (allowed edges: README.md, layer table)" >&2
else
  echo "check-layers: ok"
fi
exit "$status"
