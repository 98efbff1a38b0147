#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets (fuzz/corpus/<target>/seed-*) from real
# inputs: the product and its peers write them under Wine (fuzz/recorder: the seed
# recorder, and a plug-in that two small NSIS installers call), the test build's signing
# script signs the PE files. Needs the cross build; fault-*
# inputs (what fuzzing found) are left as they are. See fuzz/corpus/README.md.
#
#   bash fuzz/makeSeeds.sh        (VX_BUILD_DIR: the cross build, default build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VX_BUILD_DIR:-$here/build}")
corpus=$here/fuzz/corpus
work=$build/fuzz-seeds
recorder=$build/fuzz/recorder/seedRecorder.exe
peer=$build/peers/setupService/setupServicePeer.exe
stackPlugin=$build/fuzz/recorder/stackRecorder.dll
for f in "$recorder" "$peer" "$stackPlugin"; do
  [ -f "$f" ] || { echo "makeSeeds.sh: $f is missing: build first (scripts/test.sh or cmake --build)" >&2; exit 1; }
done
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
rm -rf "$work"
mkdir -p "$work/out" "$work/peer"

# --- Stack records as a real setup program leaves them: two small installers (ANSI and
# Unicode) push texts and have the recording plug-in write the record below its file name.
mkdir -p "$work/out/plugin_stack" "$work/plugins"
cp "$stackPlugin" "$work/plugins/"
long="C:\\$(head -c 293 /dev/zero | tr '\0' p).msi"
for width in ansi wide; do
  {
    [ "$width" = wide ] && echo 'Unicode true' || echo 'Unicode false'
    [ "$width" = wide ] && echo "!addplugindir /x86-unicode \"$work/plugins\"" || echo "!addplugindir /x86-ansi \"$work/plugins\""
    echo "OutFile \"$work/stack-$width.exe\""
    echo 'RequestExecutionLevel user'
    echo 'SilentInstall silent'
    echo 'Section'
    while read -r name text; do
      echo "  Push \"$text\""
      echo "  Push \"$(winpath "$work/out/plugin_stack")\\$width-$name\""
      [ "$width" = wide ] && echo '  stackRecorder::dumpW' || echo '  stackRecorder::dumpA'
      echo '  Pop $0'
    done <<STACK
package-path C:\Users\Public\Downloads\Vorla Zarevu Setup\product.msi
empty-stack-string
path-of-300-characters $long
STACK
    echo 'SectionEnd'
  } >"$work/stack-$width.nsi"
  makensis -V2 "$work/stack-$width.nsi" >/dev/null
done

# --- Under Wine, in one prefix and one batch: the two installers, the block a first
# client makes, then the block and buffer of a log service with a client's lines in it,
# the registry values, the access.ini entries, the setup-service peer's answers.
rec="\"$(winpath "$recorder")\"" out="\"$(winpath "$work/out")\""
{
  printf '@echo off\r\n'
  printf '"%s"\r\n"%s"\r\n' "$(winpath "$work/stack-ansi.exe")" "$(winpath "$work/stack-wide.exe")"
  printf '%s log %s by-a-first-client\r\n' "$rec" "$out"
  printf 'start "" /b %s serve "%s" "%s"\r\n' "$rec" "$(winpath "$work/ready")" "$(winpath "$work/stop")"
  printf '%s wait "%s"\r\n' "$rec" "$(winpath "$work/ready")"
  printf '%s log %s by-the-log-service-with-a-clients-lines\r\n' "$rec" "$out"
  printf 'echo.>"%s"\r\n' "$(winpath "$work/stop")"
  printf '%s registry %s\r\n' "$rec" "$out"
  printf '%s ini %s\r\n' "$rec" "$out"
  # name, the request, the peer's reply options
  while read -r name request options; do
    printf '"%s" --start-service --dir "%s" --ready "%s" --requests 2 --timeout 60000 %s\r\n' \
      "$(winpath "$peer")" "$(winpath "$work/peer")" "$(winpath "$work/peer/ready-$name")" "$options"
    printf '%s pipe %s %s %s\r\n' "$rec" "$out" "$name" "$request"
    printf '"%s" --stop-service\r\n' "$(winpath "$peer")"
  done <<'REPLIES'
reply-accepted install --reply word --result 0
reply-service-error-1603 install --reply word --result 1603
reply-two-bytes install --reply short --result 9
probe-answered probe --reply probe
probe-answered-otherwise probe --reply text --text AreYouThere!
REPLIES
} >"$work/seeds.cmd"
VX_WINE_ROOT=$build/wine VX_TEST_NAME=fuzz-seeds timeout 600 "$here/cmake/wine-run.sh" cmd /c "$(winpath "$work/seeds.cmd")" |
  tr -d '\r'

# --- PE files: a small program of each width, unsigned, signed by the test build's
# signing script and with one signed byte changed.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
printf 'void start(void) {}\n' >"$work/small.c"
i686-w64-mingw32-gcc -Os -s -nostdlib -Wl,-e,_start "$work/small.c" -o "$work/small32.exe"
widths=(32)
if command -v x86_64-w64-mingw32-gcc >/dev/null; then
  x86_64-w64-mingw32-gcc -Os -s -nostdlib -Wl,-e,start "$work/small.c" -o "$work/small64.exe"
  widths+=(64)
else
  echo "no x86_64-w64-mingw32-gcc: no PE32+ seeds (package gcc-mingw-w64-x86-64)"
fi
for width in "${widths[@]}"; do
  python3 "$here/testdoubles/userAccessService/signTestFiles.py" --openssl openssl --osslsigncode osslsigncode \
    --input "$work/small$width.exe" --out "$work/signed$width" \
    --name1 "$(cache VX_SIGNER_NAME_1)" --name2 "$(cache VX_SIGNER_NAME_2)" --name3 "$(cache VX_SIGNER_NAME_3)" \
    --name4 "$(cache VX_SIGNER_NAME_4)" --name5 "$(cache VX_SIGNER_NAME_5)"
  mkdir -p "$work/out/pe_signature"
  cp "$work/signed$width/unsigned.exe" "$work/out/pe_signature/pe$width-unsigned"
  cp "$work/signed$width/signed-name1.exe" "$work/out/pe_signature/pe$width-signed"
  cp "$work/signed$width/tampered-name1.exe" "$work/out/pe_signature/pe$width-signed-one-byte-changed"
done

# --- Into the corpus: every recorded input as seed-<name>, the faults kept.
for dir in "$work"/out/*/; do
  target=$(basename "$dir")
  mkdir -p "$corpus/$target"
  find "$corpus/$target" -name 'seed-*' -delete
  for f in "$dir"*; do cp "$f" "$corpus/$target/seed-$(basename "$f")"; done
  echo "$target: $(ls "$dir" | wc -l) seeds"
done
