#!/usr/bin/env bash
# The Debian 13 (trixie) root that Godot 3.6 runs in for the interop check
# (Debian 12 packages Godot 3.2 only), and the way a command runs in it.
#
#   godot-root.sh make ROOT
#       makes ROOT with debootstrap (minimal variant plus godot3, from the
#       Debian mirror this machine's apt uses) unless it already holds Godot
#       3.6; a root that holds something else is made again. The new root is
#       built beside ROOT and renamed only when complete, so that an
#       interrupted run leaves nothing that looks usable.
#   godot-root.sh run ROOT DIR COMMAND [ARG...]
#       runs COMMAND in ROOT with the host's /proc, /dev, X server sockets
#       (/tmp/.X11-unix) and DIR (at the same path, so that paths mean the
#       same inside and out) mounted, and a fresh /tmp. The mounts live in a
#       mount namespace of the run's own: they end with COMMAND however it
#       ends, and the machine's mount table never sees them. The environment
#       is HOME, DISPLAY and a UTF-8 locale, nothing else of the caller's.
#       The exit status is COMMAND's.
#
# Needs root (debootstrap, chroot, mounts).
set -Eeuo pipefail
trap 'echo "godot-root.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
suite=trixie
usage() {
  echo "usage: godot-root.sh make ROOT | godot-root.sh run ROOT DIR COMMAND [ARG...]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
action=$1
root=$(realpath -m "$2")
if [ "$(id -u)" -ne 0 ]; then
  echo "godot-root.sh: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi

# holds_godot ROOT: whether ROOT's package database has Godot 3.6 installed.
holds_godot() {
  [ -x "$1/usr/bin/godot3" ] &&
    dpkg-query --admindir="$1/var/lib/dpkg" -W -f='${db:Status-Abbrev} ${Version}\n' godot3 2>/dev/null |
      grep -q '^ii  *3\.6'
}

case "$action" in
  make)
    [ $# -eq 2 ] || usage
    if holds_godot "$root"; then
      echo "godot-root.sh: $root holds Godot $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' godot3)"
      exit 0
    fi
    # The mirror of this machine's own Debian sources; it serves every suite.
    mirror=$(apt-get indextargets --format '$(REPO_URI) $(LABEL)' 2>/dev/null | awk '$2 == "Debian" {print $1; exit}')
    if [ -z "$mirror" ]; then
      echo "godot-root.sh: no Debian mirror in this machine's apt sources (run apt-get update?)" >&2
      exit 1
    fi
    new=$root.new
    # Mounts made by "run" are in namespaces that have ended, so none can be
    # under these folders; --one-file-system holds the removal to them anyway.
    rm -rf --one-file-system "$new"
    mkdir -p "$(dirname "$root")"
    echo "godot-root.sh: making $root (debootstrap $suite from $mirror)"
    start=$(date +%s)
    if ! debootstrap --variant=minbase --include=godot3 "$suite" "$new" "$mirror" >"$root.log" 2>&1; then
      tail -n 20 "$root.log" >&2
      echo "godot-root.sh: debootstrap failed (log: $root.log)" >&2
      exit 1
    fi
    if ! holds_godot "$new"; then
      echo "godot-root.sh: debootstrap made $new without Godot 3.6 (log: $root.log)" >&2
      exit 1
    fi
    # Package caches are not needed to run anything.
    rm -rf --one-file-system "$new/var/cache/apt/archives/"*.deb
    rm -rf --one-file-system "$root"
    mv "$new" "$root"
    echo "godot-root.sh: made $root in $(($(date +%s) - start)) s: $(du -sh --one-file-system "$root" | cut -f1)," \
      "Godot $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' godot3)"
    ;;
  run)
    [ $# -ge 4 ] || usage
    dir=$(realpath "$3")
    shift 3
    if ! holds_godot "$root"; then
      echo "godot-root.sh: $root does not hold Godot 3.6 (godot-root.sh make $root)" >&2
      exit 1
    fi
    if [ -z "${RIGLOFT_GODOT_ROOT_NAMESPACE:-}" ]; then
      exec unshare --mount --propagation private env RIGLOFT_GODOT_ROOT_NAMESPACE=1 bash "$0" run "$root" "$dir" "$@"
    fi
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    if [ -d /tmp/.X11-unix ]; then
      mkdir -p "$root/tmp/.X11-unix"
      mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    fi
    # DIR's mount point: under the fresh /tmp when DIR is under /tmp, so
    # that the root keeps no trace of it.
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir"
    exec chroot "$root" /usr/bin/env -i HOME="${HOME:-/root}" DISPLAY="${DISPLAY:-}" LANG=C.UTF-8 \
      PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin "$@"
    ;;
  *)
    usage
    ;;
esac
