#!/usr/bin/env bash
# Checks scripts/setup-debian.sh against stand-ins for dpkg, dpkg-query and
# apt-get placed first on PATH (nothing is installed, nothing is asked of the
# network; a few seconds):
#   - a package dpkg has never heard of counts as missing and gets installed;
#   - a failing apt-get, or dpkg failing outright, is named with its exit
#     status and the script exits non-zero;
#   - with everything installed, apt-get is never called.
# Run by scripts/test.sh.
set -Eeuo pipefail
trap 'echo "setup-debian-test.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W: each package it knows as installed, except those in
# $FAKE_UNKNOWN, which it has never heard of (it says so and exits 1, as the
# real one does); $FAKE_DPKG_STATUS makes it fail outright instead.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
if [ -n "${FAKE_DPKG_STATUS:-}" ]; then
  echo "dpkg-query: error: the package database is broken" >&2
  exit "$FAKE_DPKG_STATUS"
fi
status=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  if [[ " ${FAKE_UNKNOWN:-} " == *" $arg "* ]]; then
    echo "dpkg-query: no packages found matching $arg" >&2
    status=1
  else
    printf 'ii %s:amd64\n' "$arg"
  fi
done
exit "$status"
EOF
cat >"$work/bin/dpkg" <<'EOF'
#!/usr/bin/env bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) ;;
  *) echo "fake dpkg: unexpected $*" >&2; exit 2 ;;
esac
EOF
# apt-get: records each call; $FAKE_APT_FAIL names the subcommand that fails
# (with apt's own status, 100).
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
for arg in "$@"; do
  if [ "$arg" = "${FAKE_APT_FAIL:-}" ]; then
    echo "E: Unable to locate package (fake)" >&2
    exit 100
  fi
done
EOF
# Root, so that no sudo is involved whoever runs the test.
printf '#!/usr/bin/env bash\n[ "$1" = -u ] && echo 0 || exec /usr/bin/id "$@"\n' >"$work/bin/id"
chmod +x "$work/bin/"*

passed=0
failed=0
matches() {  # matches PATTERN FILE: "^$" wants an empty file
  if [ "$1" = "^$" ]; then [ ! -s "$2" ]; else grep -qE "$1" "$2"; fi
}
# expect NAME STATUS OUT_PATTERN APT_PATTERN [VAR=VALUE...] [-- FLAG...]: runs
# the set-up with the given stand-in settings and flags; its exit status must
# be STATUS ("nonzero" for any but 0), its output must match OUT_PATTERN and
# the apt-get calls APT_PATTERN (grep -E; "^$" for none).
expect() {
  local name=$1 want=$2 out_pattern=$3 apt_pattern=$4 status=0 settings=()
  shift 4
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  : >"$work/apt.log"
  env PATH="$work/bin:$PATH" FAKE_LOG="$work/apt.log" "${settings[@]}" bash "$root/scripts/setup-debian.sh" "$@" \
    >"$work/out.txt" 2>&1 || status=$?
  local ok=true
  if [ "$want" = nonzero ]; then [ "$status" -ne 0 ] || ok=false; else [ "$status" -eq "$want" ] || ok=false; fi
  matches "$out_pattern" "$work/out.txt" || ok=false
  matches "$apt_pattern" "$work/apt.log" || ok=false
  if $ok; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name (exit $status); output:"
    sed 's/^/    /' "$work/out.txt"
    echo "  apt-get calls:"
    sed 's/^/    /' "$work/apt.log"
  fi
}

expect "everything installed: nothing said, apt-get not called" 0 '^$' '^$'
expect "packages unknown to dpkg are installed" 0 '^Installing: nlohmann-json3-dev libdraco-dev' \
  'apt-get install .* nlohmann-json3-dev libdraco-dev$' FAKE_UNKNOWN="nlohmann-json3-dev libdraco-dev"
expect "a bare machine (dpkg knows none of them) installs them all" 0 '^Installing: build-essential cmake' \
  'apt-get install .* build-essential cmake pkg-config git libgtest-dev' \
  FAKE_UNKNOWN="build-essential cmake pkg-config git libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libdraco-dev"
expect "a failing apt-get install is named and fails the script" 100 \
  'setup-debian.sh: this command failed \(exit 100\): env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev' \
  'apt-get install' FAKE_UNKNOWN=libgtest-dev FAKE_APT_FAIL=install
expect "a failing apt-get update is named and fails the script" 100 \
  'setup-debian.sh: this command failed \(exit 100\): apt-get update -qq' 'apt-get update' \
  FAKE_UNKNOWN=cmake FAKE_APT_FAIL=update
expect "dpkg failing outright is named and fails the script" nonzero \
  'setup-debian.sh: this command failed \(exit 2\): dpkg-query -W build-essential' '^$' FAKE_DPKG_STATUS=2
expect "--fresh-machine adds debootstrap" 0 '^Installing: debootstrap$' 'apt-get install .* debootstrap$' \
  FAKE_UNKNOWN=debootstrap -- --fresh-machine
expect "an unknown flag is refused" 2 "unknown flag '--nonsense'" '^$' -- --nonsense

echo "setup-debian: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
