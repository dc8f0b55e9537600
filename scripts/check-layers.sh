#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not use.
# The allowed edges are the table between the "layers" markers in README.md,
# next to the architecture picture: a file in folder L may include headers of
# the folders listed for L (its own included), except the headers listed for
# L in the table's last column. Folders outside the table (tests/,
# benchmarks/) may include anything.
#   check-layers.sh [ROOT]   (default: the repository this script is in)
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "check-layers.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

declare -A allowed forbidden
while IFS='|' read -r _ layer uses never _; do
  layer="${layer//[ \`]/}"
  uses="${uses//\`/}"
  uses="${uses//,/ }"
  never="${never//\`/}"
  never="${never//,/ }"
  [ -n "$layer" ] || continue
  allowed[$layer]="$layer $uses"
  forbidden[$layer]="$never"
done < <(sed -n '/<!-- layers -->/,/<!-- \/layers -->/p' README.md | grep -E '^\| *`[a-z]+`')
if [ "${#allowed[@]}" -eq 0 ]; then
  echo "check-layers: no layer table found in README.md" >&2
  exit 2
fi

# Listed first, so that a failing git ends the check (named) instead of
# leaving it nothing to check.
sources=$(git ls-files '*.h' '*.hpp' '*.cpp' '*.cc' '*.c' '*.rc')
status=0
while IFS= read -r file; do
  layer="${file%%/*}"
  [ -n "${allowed[$layer]+x}" ] || continue
  while IFS=: read -r line target; do
    dir="${target%%/*}"
    [ "$dir" != "$target" ] || continue            # a header beside the file or a generated one
    [ -n "${allowed[$dir]+x}" ] || continue        # not a project layer (system or test support)
    case " ${allowed[$layer]} " in
      *" $dir "*) ;;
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
