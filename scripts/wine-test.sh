#!/usr/bin/env bash
# Builds the Windows product (the 32-bit DLL and its zip, and the same code
# for x86-64) and tests it under Wine: the entry points through the Windows
# substitute host, byte-identical files against the Linux build, the real
# options dialog driven by winauto (OK and Cancel), the message boxes, and a
# screenshot of the dialog for people to look at (build-win64/dialog.png).
#
# The Wine tests run the x86-64 build: machines of this kind cannot execute
# 32-bit code at all (no IA-32 emulation in their kernel), so 32-bit Wine
# cannot start. The 32-bit DLL is built from the same sources and checked
# statically (exports, imports).
set -euo pipefail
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
cmake --build build -j"$jobs" --target rigloft rigloft_plugin >/dev/null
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
wine=/usr/lib/wine/wine64
export WINEPREFIX=$root/build-win64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ja_JP.UTF-8
display=:$((90 + RANDOM % 100))
Xvfb $display -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
wineserver_kill() { /usr/lib/wine/wineserver64 -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; }
trap wineserver_kill EXIT
export DISPLAY=$display
start=$(date +%s)
$wine wineboot -i >/dev/null 2>&1 || true
echo "wine prefix ready in $(($(date +%s) - start)) s"
start=$(date +%s)

exe=$root/build-win64/tools/rigloft.exe
auto=$root/build-win64/tools/winauto.exe
linux=$root/build/tools/rigloft
clock="2026-01-02 03:04:05.006"
work=$(mktemp -d)
cd "$work"
cp "$root"/examples/*.json .

# Identity and byte-identical files: every example, binary and ASCII.
for scene in *.json; do
  for mode in "" "--ascii"; do
    name=${scene%.json}${mode:+-ascii}
    $wine "$exe" export "$scene" "w-$name.fbx" --headless $mode --clock "$clock" >"w-$name.out" 2>&1 || true
    "$linux" export "$scene" "l-$name.fbx" $mode --clock "$clock" >/dev/null 2>&1 || true
    check "$name: Windows file equals the Linux file" cmp -s "w-$name.fbx" "l-$name.fbx"
  done
done
check "the demo's mesh node is in the Windows file" grep -q 'Model: "Model::腕モデル", "Mesh"' w-demo-ascii.fbx
check "the host sees the plug-in's identity" grep -q "plug-in: Rigloft(ボーンプラグイン対応版) 1.1.4" w-demo.out
check "Japanese output name" bash -c "$wine '$exe' export demo.json 出力.fbx --headless >/dev/null 2>&1 && test -s 出力.fbx"

# The real dialog: uncheck the second animation, no vertex colours, ASCII, OK.
rm -f log.txt error.log
$wine "$exe" export demo.json dialog.fbx --clock "$clock" >dialog.out 2>&1 &
run=$!
$wine "$auto" wait-dialog expect-row:0:1 expect-row:1:1 >/dev/null
import -display $display -window root "$root/build-win64/dialog.png" 2>/dev/null || true
check "winauto drives the dialog" $wine "$auto" wait-dialog toggle-row:1 expect-row:1:0 expect-row:0:1 click:1015 click:1017 click:1
check "dialog run exits 0" wait $run
"$linux" export demo.json dialog-linux.fbx --skip-animation お辞儀 --vertex-colors none --ascii --clock "$clock" >/dev/null 2>&1
check "dialog answers give the file of the same options on Linux" cmp -s dialog.fbx dialog-linux.fbx

# Cancel in the real dialog.
rm -f log.txt error.log cancel.fbx
$wine "$exe" export demo.json cancel.fbx >cancel.out 2>&1 &
run=$!
check "winauto presses Cancel" $wine "$auto" wait-dialog click:2
status=0
wait $run || status=$?
check "a cancelled run exits 1, writes error.log and no file" \
  bash -c "test $status = 1 && test -f error.log && ! test -f log.txt && ! test -e cancel.fbx"

# Message boxes, read from the real windows and answered with OK.
for case in "refuse:エラー:XSDocumentを取得できませんでした" "version=513:Error:未対応のバージョンです"; do
  IFS=: read -r mode caption text <<<"$case"
  rm -f box.txt
  $wine "$exe" export demo.json box.fbx --headless --bone-plugin "$mode" >/dev/null 2>&1 &
  run=$!
  $wine "$auto" read-messagebox:box.txt || true
  wait $run || true
  check "message box for --bone-plugin $mode" bash -c "printf '%s\n%s\n' '$caption' '$text' | cmp -s - box.txt"
done
echo "Wine tests ran in $(($(date +%s) - start)) s"
cd "$root"
rm -rf "$work"

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
