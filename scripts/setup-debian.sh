#!/usr/bin/env bash
# Installs what building and testing Rigloft needs on Debian, when missing.
#   setup-debian.sh            the native build and its tests
#   setup-debian.sh --windows  also the Windows cross builds and the Wine tests:
#                              64-bit Wine, and 32-bit Wine run by the user-mode
#                              emulator (these machines cannot execute 32-bit
#                              code themselves)
#   setup-debian.sh --fuzz     also clang with libFuzzer, for scripts/fuzz.sh
#   setup-debian.sh --fresh-machine
#                              also debootstrap, for scripts/fresh-machine-test.sh
# Quick when everything is there: it only asks dpkg and the kernel. Works on a
# bare Debian 12, where most packages are unknown to dpkg. Whatever fails is
# named with its exit status, and the script exits non-zero.
set -Eeuo pipefail
trap 'echo "setup-debian.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
windows=false
fuzz=false
fresh=false
for flag in "$@"; do
  case "$flag" in
    --windows) windows=true ;;
    --fuzz) fuzz=true ;;
    --fresh-machine) fresh=true ;;
    *) echo "setup-debian.sh: unknown flag '$flag' (--windows, --fuzz, --fresh-machine)" >&2; exit 2 ;;
  esac
done
# must COMMAND...: runs a command the set-up cannot do without; when it fails,
# the command as run and its status are named, and the script exits with it.
must() {
  local status=0
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "setup-debian.sh: this command failed (exit $status): $(printf '%q ' "$@")" >&2
    exit "$status"
  fi
}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Native build and tests: installed with their recommendations.
# (git: the layer check lists the sources through it. zlib: the compressed
# arrays of 7.x files; libdeflate only for the array benchmark's comparison.)
packages=(build-essential cmake pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libdraco-dev zlib1g-dev libdeflate-dev)
# Windows builds and Wine: without recommendations (those of 32-bit Wine
# would bring a 32-bit graphics and media stack the tests never use), so the
# X libraries Wine's display driver loads are named for both architectures.
windows_packages=()
$fuzz && packages+=(clang libclang-rt-14-dev)
$fresh && packages+=(debootstrap)
if $windows; then
  xlibs=(libxrender1 libxcursor1 libxi6 libxrandr2 libxinerama1 libxcomposite1 libxfixes3)
  # libz-mingw-w64-dev: the same zlib release as the native build, for both
  # Windows targets, so that every build compresses arrays to the same bytes.
  windows_packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 xvfb imagemagick fonts-ipafont-gothic locales
    fonts-wine wine32:i386 wine32-preloader:i386 "${xlibs[@]}" "${xlibs[@]/%/:i386}")
  # The 32-bit Wine packages come from the i386 architecture.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    must $sudo dpkg --add-architecture i386
  fi
fi
# One dpkg query for all: names as asked ("wine32:i386") and without the
# architecture when it is the machine's own or "all".
installed_packages() {  # installed_packages NAME...: "ii NAME:ARCH" lines
  local status=0
  dpkg-query -W -f='${db:Status-Abbrev}${Package}:${Architecture}\n' "$@" 2>/dev/null || status=$?
  # Status 1: some package is unknown to dpkg (on a bare machine, most are);
  # those simply count as missing. Anything else is dpkg failing.
  if [ "$status" -gt 1 ]; then
    echo "setup-debian.sh: this command failed (exit $status): dpkg-query -W $*" >&2
    exit "$status"
  fi
}
all=("${packages[@]}" "${windows_packages[@]}")
native=$(dpkg --print-architecture)
installed=" $(installed_packages "${all[@]%%:*}" |
  awk -v n="$native" '/^ii/ {p = substr($0, 4); print p; split(p, a, ":"); if (a[2] == n || a[2] == "all") print a[1]}' |
  tr '\n' ' ') "
missing() {  # missing PACKAGE...: those not installed
  for p in "$@"; do
    [[ $installed == *" $p "* ]] || echo "$p"
  done
}
mapfile -t missing_native < <(missing "${packages[@]}")
mapfile -t missing_windows < <(missing "${windows_packages[@]}")
to_install=("${missing_native[@]}" "${missing_windows[@]}")
if [ ${#to_install[@]} -gt 0 ]; then
  echo "Installing: ${to_install[*]}"
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
    echo "setup-debian.sh: installing needs root, and sudo is not installed: run this as root" >&2
    exit 1
  fi
  must $sudo apt-get update -qq
  if [ ${#missing_native[@]} -gt 0 ]; then
    must $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing_native[@]}" >/dev/null
  fi
  if [ ${#missing_windows[@]} -gt 0 ]; then
    must $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing_windows[@]}" >/dev/null
  fi
fi
$windows || exit 0

# The message boxes are code page 932 texts; Wine shows them as such only
# under a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf-\?8$'; then
  must $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi

# The user-mode emulator, version 10 or later: Debian 13's, or on Debian 12
# the one of its backports (the bookworm-backports suite is added to apt's
# sources for it when missing, from the mirror apt already uses). Debian 12's
# own (7.2) keeps one descriptor table for all the threads of a process, so
# that a 32-bit Wine program with two threads besides the main one crashes
# or hangs (the plug-in's helper threads did, on machines of four processors
# and more), and left a 32-bit Wine process some 110 MiB of heap of its 2 GiB.
qemu_wanted=1:10
qemu_version() {  # the installed qemu-user's version, empty when none is installed
  { dpkg-query -W -f='${db:Status-Abbrev}${Version}\n' qemu-user 2>/dev/null || true; } | awk '/^ii/ {print $2}'
}
if [ -z "$(qemu_version)" ] || dpkg --compare-versions "$(qemu_version)" lt $qemu_wanted; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ "$codename" = bookworm ]; then
    if ! grep -rqs -- "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
      site=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 2>/dev/null | awk '$2 == "bookworm" {print $1; exit}')
      echo "deb ${site:-http://deb.debian.org/debian} bookworm-backports main" |
        must $sudo tee /etc/apt/sources.list.d/rigloft-bookworm-backports.list >/dev/null
    fi
    must $sudo apt-get update -qq
    echo "Installing: qemu-user (bookworm-backports)"
    must $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      -t bookworm-backports qemu-user >/dev/null
  else
    must $sudo apt-get update -qq
    echo "Installing: qemu-user"
    must $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user >/dev/null
  fi
  if dpkg --compare-versions "$(qemu_version)" lt $qemu_wanted; then
    echo "setup-debian.sh: qemu-user $(qemu_version) is installed; the 32-bit Wine tests need $qemu_wanted or later" >&2
    exit 1
  fi
fi

# i386 programs (the 32-bit Wine loader) go to the emulator. The kernel
# forgets the registration at reboot, and containers often start without
# binfmt_misc mounted, so both are checked every time.
# F: the kernel opens the emulator at registration, so it works in any mount
#    namespace and chroot; P: the program keeps its own argv[0], which Wine's
#    loader reads to find itself.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e $binfmt/register ] && ! $sudo mount -t binfmt_misc binfmt_misc $binfmt; then
  echo "setup-debian.sh: cannot mount binfmt_misc at $binfmt: 32-bit Wine cannot run here" >&2
  exit 1
fi
# With F the kernel holds the emulator it opened at registration, even after
# a newer one replaced the file: a registration whose emulator answers with
# an older version (QEMU_VERSION makes it say its version and stop) is made
# again.
emulator_version() { QEMU_VERSION=1 /usr/lib/wine/wine 2>/dev/null | awk '/^qemu-i386 version/ {print $3; exit}'; }
if [ -e $binfmt/qemu-i386 ]; then
  registered=$(emulator_version)
  if [ -z "$registered" ] || dpkg --compare-versions "$registered" lt "${qemu_wanted#1:}"; then
    echo -1 | must $sudo tee $binfmt/qemu-i386 >/dev/null
  fi
fi
if [ ! -e $binfmt/qemu-i386 ]; then
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386:FP" | must $sudo tee $binfmt/register >/dev/null
fi
