#!/usr/bin/env bash
# Builds the Windows product (the 32-bit DLL and its zip, and the same code
# for x86-64) and tests both builds under Wine: the entry points through the
# Windows substitute host, byte-identical files against the Linux build, the
# real options dialog driven by winauto (OK and Cancel), the message boxes,
# and a screenshot of each dialog for people to look at
# (build-win64/dialog.png, build-win32/dialog.png).
#
# The x86-64 build runs natively under 64-bit Wine. The 32-bit build is the
# real product: these machines cannot execute 32-bit code, so the 32-bit Wine
# loader runs in the user-mode emulator (registered for i386 programs by
# setup-debian.sh) while the Wine server and services of the one 64-bit prefix
# run natively. Once 32-bit Wine is installed, /usr/bin/wine would start the
# 32-bit loader first, so each loader is called by its own path.
set -Eeuo pipefail
# No silent exit: a failing command is named.
trap 'echo "wine-test.sh: line $LINENO: failed (exit $?): $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup-debian.sh --windows
jobs="$(nproc)"

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

echo "== builds"
start=$(date +%s)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target rigloft rigloft_plugin rigloft_scenegen >/dev/null
for arch in i686 x86_64; do
  dir=build-win$([ $arch = i686 ] && echo 32 || echo 64)
  cmake -S . -B $dir -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$arch.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRIGLOFT_TESTS=OFF -DRIGLOFT_BENCHMARKS=OFF >/dev/null
  cmake --build $dir -j"$jobs" >/dev/null
done
cmake --build build-win32 --target dist >/dev/null
echo "built in $(($(date +%s) - start)) s"

echo "== the DLLs"
entries="MQCheckVersion MQCreate MQEnumFileExt MQEnumFileType MQEnumString MQExportFile MQGetPlugInID MQGetPlugInName MQGetPlugInType MQImportFile MQInit MQModifyObject MQModifySelect MQOnEvent"
for dir in build-win32 build-win64; do
  prefix=$([ $dir = build-win32 ] && echo i686 || echo x86_64)-w64-mingw32
  dump=$($prefix-objdump -p $dir/plugin/Rigloft.dll)
  exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ {print $NF}' | grep -v Table | sort | tr '\n' ' ')
  check "$dir exports the entry points undecorated" \
    bash -c "for e in $entries; do echo ' $exports' | grep -q \" \$e \" || exit 1; done; ! echo '$exports' | grep -q '@'"
  imports=$(echo "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
  check "$dir needs only system DLLs ($imports)" \
    bash -c "for d in $imports; do case \$d in kernel32.dll|user32.dll|comctl32.dll|ole32.dll|msvcrt.dll|shell32.dll|gdi32.dll|advapi32.dll) ;; *) exit 1;; esac; done"
done
check "build-win32 DLL is 32-bit" bash -c "file build-win32/plugin/Rigloft.dll | grep -q 'PE32 executable (DLL).*Intel 80386'"
check "dist zip holds the DLL and both read-mes" \
  bash -c "unzip -l build-win32/Rigloft-*-win32.zip | grep -q Rigloft.dll && unzip -l build-win32/Rigloft-*-win32.zip | grep -q README-ja.txt && unzip -l build-win32/Rigloft-*-win32.zip | grep -q README-en.txt"

echo "== Wine"
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
# No debugger on a crash: a crashed program ends at once with its status
# instead of leaving a crash dialog up (the debugger cannot attach to an
# emulated 32-bit process anyway, and says so in yet another dialog).
export WINEPREFIX=$root/build-win64/wineprefix WINEARCH=win64 WINEDEBUG=-all LC_ALL=ja_JP.UTF-8 \
  WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
display=:$((90 + RANDOM % 100))
Xvfb $display -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
wineserver_kill() { /usr/lib/wine/wineserver64 -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; }
trap wineserver_kill EXIT
export DISPLAY=$display
start=$(date +%s)
$wine64 wineboot -i >/dev/null 2>&1 || true
# A prefix made before 32-bit Wine was installed has no 32-bit system DLLs.
if [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/comctl32.dll" ]; then
  $wine64 wineboot -u >/dev/null 2>&1 || true
fi
echo "wine prefix ready in $(($(date +%s) - start)) s"

linux=$root/build/tools/rigloft
clock="2026-01-02 03:04:05.006"
work=$(mktemp -d)
cd "$work"
cp "$root"/examples/*.json .
# The formats every example is written in, and the file name part of each.
modes=("" "--ascii" "--fbx 7.4" "--fbx 7.4 --ascii")
mode_name() { local m=${1//--fbx 7.4/-74}; m=${m//--ascii/-ascii}; echo "${m// /}"; }
# The Linux files every Windows build must equal.
for scene in *.json; do
  for mode in "${modes[@]}"; do
    name=${scene%.json}$(mode_name "$mode")
    "$linux" export "$scene" "l-$name.fbx" $mode --clock "$clock" >/dev/null 2>&1 || true
  done
done
# A rig whose 7.4 arrays are large enough to be compressed in blocks, on
# every processor there is: the bytes must not depend on the threads either.
"$root/build/host/bench/rigloft_scenegen" --triangles 30000 --frames 2 blocks.rig >/dev/null
"$linux" export blocks.rig l-blocks-74.fbx --fbx 7.4 --clock "$clock" >/dev/null 2>&1
# A rig of 100k triangles: long ASCII value lists and 7.4 arrays in blocks,
# made on helper threads, in the 32-bit product's address space.
"$root/build/host/bench/rigloft_scenegen" --triangles 100000 --frames 2 large.rig >/dev/null
large_modes=("--ascii" "--fbx 7.4" "--fbx 7.4 --ascii")
for mode in "${large_modes[@]}"; do
  "$linux" export large.rig "l-large$(mode_name "$mode").fbx" $mode --clock "$clock" >/dev/null 2>&1
done
"$linux" export demo.json dialog-linux.fbx --skip-animation お辞儀 --vertex-colors none --ascii --fbx 7.4 \
  --clock "$clock" >/dev/null 2>&1

# wine_tests BITS: the checks of one Windows build (build-win$BITS), run by
# that build's Wine loader. winauto is the x86-64 one for both builds: it
# runs natively, and the window messages it sends reach a 32-bit process's
# windows the same way (none of them carries a pointer).
wine_tests() {
  local bits=$1 wine exe auto="$wine64 $root/build-win64/tools/winauto.exe" run status
  wine=$([ "$bits" = 32 ] && echo $wine32 || echo $wine64)
  exe=$root/build-win$bits/tools/rigloft.exe
  local t="win$bits"
  # A run whose window winauto could not answer would wait for ever.
  local hang="timeout 120"

  # Threads side by side under this loader (and, for 32 bits, the emulator),
  # five times: a crash or hang here is the platform's, not the plug-in's.
  check "$t: the Wine loader runs eight threads at once (the 32-bit one: qemu-user 10 or later)" \
    bash -c "for i in 1 2 3 4 5; do $hang $wine '$root/build-win$bits/tools/threadprobe.exe' >/dev/null 2>&1 || exit 1; done"

  # Identity and byte-identical files: every example, binary and ASCII, FBX 6.1 and 7.4.
  for scene in *.json; do
    for mode in "${modes[@]}"; do
      name=${scene%.json}$(mode_name "$mode")
      $wine "$exe" export "$scene" "$t-$name.fbx" --headless $mode --clock "$clock" >"$t-$name.out" 2>&1 || true
      check "$t $name: Windows file equals the Linux file" cmp -s "$t-$name.fbx" "l-$name.fbx"
    done
  done
  $wine "$exe" export blocks.rig "$t-blocks-74.fbx" --headless --fbx 7.4 --clock "$clock" >"$t-blocks-74.out" 2>&1 || true
  check "$t blocks-74: Windows file of arrays compressed in blocks equals the Linux file" \
    bash -c "test -s l-blocks-74.fbx && cmp -s $t-blocks-74.fbx l-blocks-74.fbx"
  # The large rig on every processor there is, and as on a machine of 16
  # (helpers up to the cap, whatever this machine has).
  local processors
  for processors in "" 16; do
    for mode in "${large_modes[@]}"; do
      name=large$(mode_name "$mode")
      $hang $wine "$exe" export large.rig "$t-$name.fbx" --headless $mode --clock "$clock" \
        ${processors:+--processors $processors} >"$t-$name.out" 2>&1 || cat "$t-$name.out"
      check "$t $name on ${processors:-$(nproc)} processors: Windows file equals the Linux file" \
        bash -c "test -s l-$name.fbx && cmp -s $t-$name.fbx l-$name.fbx && ! ls rigloft-*.tmp >/dev/null 2>&1"
      rm -f "$t-$name.fbx"
    done
  done
  check "$t: the demo's mesh node is in the Windows file" grep -q 'Model: "Model::腕モデル", "Mesh"' $t-demo-ascii.fbx
  check "$t: the host sees the plug-in's identity" grep -q "plug-in: Rigloft(ボーンプラグイン対応版) 1.1.4" $t-demo.out
  rm -f 出力.fbx
  check "$t: Japanese output name" bash -c "$wine '$exe' export demo.json 出力.fbx --headless >/dev/null 2>&1 && test -s 出力.fbx"

  # The real dialog: uncheck the second animation, no vertex colours, ASCII, FBX 7.4, OK.
  rm -f log.txt error.log dialog.fbx
  $hang $wine "$exe" export demo.json dialog.fbx --clock "$clock" >dialog.out 2>&1 &
  run=$!
  $auto wait-dialog expect-row:0:1 expect-row:1:1 >/dev/null
  # The emulated build paints its dialog a few seconds after it can answer.
  [ "$bits" = 32 ] && sleep 3
  import -display $display -window root "$root/build-win$bits/dialog.png" 2>/dev/null || true
  check "$t: winauto drives the dialog" $auto wait-dialog toggle-row:1 expect-row:1:0 expect-row:0:1 click:1015 click:1017 click:1019 click:1
  check "$t: dialog run exits 0" wait $run
  check "$t: dialog answers give the file of the same options on Linux" cmp -s dialog.fbx dialog-linux.fbx

  # Cancel in the real dialog.
  rm -f log.txt error.log cancel.fbx
  $hang $wine "$exe" export demo.json cancel.fbx >cancel.out 2>&1 &
  run=$!
  check "$t: winauto presses Cancel" $auto wait-dialog click:2
  status=0
  wait $run || status=$?
  check "$t: a cancelled run exits 3, writes error.log and no file" \
    bash -c "test $status = 3 && test -f error.log && ! test -f log.txt && ! test -e cancel.fbx"

  # Output files: a read-only target is refused and kept; two exports to one
  # path at once each succeed and leave one complete file, and no temporary
  # file stays beside it.
  rm -f locked.fbx twice.fbx
  printf 'the user locked this' >locked.fbx
  chmod 444 locked.fbx
  status=0
  $wine "$exe" export demo.json locked.fbx --headless >locked.out 2>&1 || status=$?
  check "$t: a read-only target is refused and kept" \
    bash -c "test $status = 1 && grep -q 'read-only' locked.out && test \"\$(cat locked.fbx)\" = 'the user locked this'"
  rm -f locked.fbx
  # Several rounds: the runs meet at different points each time (one
  # replacing the file while the other looks at it, both in one second).
  local round good=0
  for round in 1 2 3 4; do
    $wine "$exe" export demo.json twice.fbx --headless --clock "$clock" >twice1.out 2>&1 &
    run=$!
    status=0
    $wine "$exe" export demo.json twice.fbx --headless --clock "$clock" >twice2.out 2>&1 || status=$?
    wait $run || status=$?
    if test $status = 0 && cmp -s twice.fbx l-demo.fbx && ! ls rigloft-*.tmp >/dev/null 2>&1; then
      good=$((good + 1))
    else
      echo "round $round: status $status; the two runs said:"
      cat twice1.out twice2.out || true
    fi
  done
  check "$t: two exports to one path at once both succeed with one whole file (4 rounds)" test $good = 4

  # Message boxes, read from the real windows and answered with OK.
  for case in "refuse:エラー:XSDocumentを取得できませんでした" "version=513:Error:未対応のバージョンです"; do
    IFS=: read -r mode caption text <<<"$case"
    rm -f box.txt
    $hang $wine "$exe" export demo.json box.fbx --headless --bone-plugin "$mode" >box.out 2>&1 &
    run=$!
    $auto read-messagebox:box.txt || true
    status=0
    wait $run || status=$?
    check "$t: message box for --bone-plugin $mode" bash -c "printf '%s\n%s\n' '$caption' '$text' | cmp -s - box.txt"
    printf '%s\n%s\n' "$caption" "$text" | cmp -s - box.txt || { echo "run status $status, box and output:"; cat box.txt box.out 2>&1 || true; }
  done
}

start=$(date +%s)
wine_tests 64
echo "x86-64 Wine tests ran in $(($(date +%s) - start)) s"
start=$(date +%s)
wine_tests 32
echo "32-bit Wine tests (emulated) ran in $(($(date +%s) - start)) s"
cd "$root"
rm -rf "$work"

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
