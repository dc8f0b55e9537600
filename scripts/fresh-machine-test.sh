#!/usr/bin/env bash
# Proves the README's two commands on a machine where nothing was installed:
# builds a bare Debian 12 root (debootstrap, minimal variant) in
# build-fresh/root, puts a clean clone of the committed HEAD in it, and runs
# there, as root, the two commands of the README's first code block exactly
# as written, timed; then checks that out/demo.fbx is there and that
# `rigloft verify` accepts it. Prints the time of each step.
#   scripts/fresh-machine-test.sh
# Needs root (debootstrap, chroot, mounts) and the Debian mirror this
# machine's apt uses. Not part of CI: it takes many minutes. The root is
# removed when everything passed and kept for a look when something failed
# (the next run removes it).
set -Eeuo pipefail
trap 'echo "fresh-machine-test.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
repo=$PWD
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine-test.sh: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
# The mounts live in a mount namespace of this run's own: besides being
# unmounted on every exit below, they end with the run whatever happens, and
# never touch the machine's own mount table.
if [ -z "${RIGLOFT_FRESH_NAMESPACE:-}" ]; then
  exec unshare --mount --propagation private env RIGLOFT_FRESH_NAMESPACE=1 bash "$0" "$@"
fi
suite=bookworm
work=$repo/build-fresh
root=$work/root
checkout=/root/rigloft  # where the clone lives inside the root

elapsed() {  # elapsed START: "M min S s" since START (seconds since the epoch)
  local s=$(($(date +%s) - $1))
  echo "$((s / 60)) min $((s % 60)) s"
}
declare -a figures
step_done() {  # step_done NAME START
  local line
  line=$(printf '%-52s %s' "$1" "$(elapsed "$2")")
  figures+=("$line")
  echo "== $line"
}

# Mounts inside the root, innermost last: unmounted in reverse order on any
# exit. A mount that will not go (a process still inside) is detached lazily,
# so that the root is never removed while the host's /proc, /sys or /dev are
# mounted in it.
mounted_under_root() {  # the mount points under the root, deepest first
  awk -v r="$root/" 'index($5, r) == 1 {print $5}' /proc/self/mountinfo | sort -r
}
unmount_all() {
  local point
  while IFS= read -r point; do
    [ -n "$point" ] || continue
    umount "$point" 2>/dev/null || umount -l "$point" ||
      echo "fresh-machine-test.sh: cannot unmount $point" >&2
  done < <(mounted_under_root)
}
remove_root() {
  unmount_all
  if [ -n "$(mounted_under_root)" ]; then
    echo "fresh-machine-test.sh: mounts remain under $root; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
}
trap unmount_all EXIT

# The two commands: the first code block of the committed README, each line
# up to its comment.
head=$(git rev-parse HEAD)
readme=$(git show "$head:README.md")
mapfile -t commands < <(echo "$readme" | awk '/^```/ {if (open) exit; open = 1; next} open' |
  sed -E 's/[[:space:]]+#.*$//' | grep -v '^[[:space:]]*$')
if [ ${#commands[@]} -ne 2 ]; then
  echo "fresh-machine-test.sh: expected two commands in the README's first code block, found ${#commands[@]}" >&2
  exit 1
fi

total=$(date +%s)
start=$(date +%s)
bash scripts/setup-debian.sh --fresh-machine
# The Debian mirror this machine's apt uses for the suite.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 2>/dev/null |
  awk -v s="$suite" '$2 == s && $3 == "Debian" {print $1; exit}')
if [ -z "$mirror" ]; then
  echo "fresh-machine-test.sh: no Debian mirror for $suite in this machine's apt sources (run apt-get update?)" >&2
  exit 1
fi
echo "HEAD $head; mirror $mirror; README commands:"
printf '  %s\n' "${commands[@]}"

echo "== a bare Debian root in $root"
[ -e "$root" ] && remove_root
mkdir -p "$work"
start=$(date +%s)
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -20 "$work/debootstrap.log" >&2
  echo "fresh-machine-test.sh: debootstrap failed (log: $work/debootstrap.log)" >&2
  exit 1
}
step_done "debootstrap (minbase $suite)" "$start"

# The clone of the committed HEAD (not the working tree), with its history, as
# a user's `git clone` would have it.
git clone -q --no-hardlinks "$repo" "$root$checkout"
git -C "$root$checkout" checkout -q --detach "$head"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

# run_in_root COMMAND: a root login's environment, nothing of this shell's.
run_in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM="${TERM:-dumb}" /bin/bash -c "cd $checkout && $1"
}
for command in "${commands[@]}"; do
  echo "== $command"
  start=$(date +%s)
  status=0
  run_in_root "$command" 2>&1 | tee "$work/$(echo "$command" | tr -c 'a-z0-9\n' '_').log" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fresh-machine-test.sh: '$command' failed in the fresh root (exit $status) after $(elapsed "$start")" >&2
    exit 1
  fi
  step_done "$command" "$start"
done

echo "== the demo file"
if [ ! -s "$root$checkout/out/demo.fbx" ]; then
  echo "fresh-machine-test.sh: out/demo.fbx is missing or empty" >&2
  exit 1
fi
verdict=$(run_in_root "./build/tools/rigloft verify out/demo.fbx")
echo "rigloft verify out/demo.fbx: $verdict"
[ "$verdict" = ok ]

echo "== figures (2 cores shared with other work; HEAD $head)"
printf '  %s\n' "${figures[@]}"
printf '  %-52s %s\n' "whole run" "$(elapsed "$total")"
unmount_all
remove_root
echo "fresh machine: 1 passed, 0 failed"
