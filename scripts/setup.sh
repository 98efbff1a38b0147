#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine; skips what is there.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  added_arch=1
fi

# mingw-w64 for both builds: i686 (the 32-bit plug-in and library) and x86_64 (build/x64);
# clang and libclang-rt-dev (its sanitizer and libFuzzer runtime): the native fuzz targets.
for p in g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine32:i386 wine64 nsis \
         cmake googletest osslsigncode openssl file binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 python3 \
         make libwine-dev clang libclang-rt-dev; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ] || [ -n "${added_arch:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
fi

# Wine's loader for 32-bit programs is a 32-bit Linux program. Where the kernel runs none
# (booted with 32-bit emulation off), qemu's user-mode emulator, registered for i386 ELF
# files, runs it. Bookworm's qemu 7.2 takes about 50 s to start each Wine process (it fails
# every MAP_FIXED_NOREPLACE mapping, and Wine then probes its address space 64 KiB at a
# time); the backported one starts it at once.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  bpo=/etc/apt/sources.list.d/vx-bookworm-backports.sources
  if [ ! -f "$bpo" ]; then
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $SUDO tee "$bpo" >/dev/null
    $SUDO apt-get update -q
  fi
  if ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || echo 0)" ge 1:8; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user
  fi
  binfmt=/proc/sys/fs/binfmt_misc
  [ -f "$binfmt/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ -f "$binfmt/qemu-i386" ] && ! grep -q '^interpreter /usr/bin/qemu-i386$' "$binfmt/qemu-i386"; then
    echo -1 | $SUDO tee "$binfmt/qemu-i386" >/dev/null
  fi
  if [ ! -f "$binfmt/qemu-i386" ]; then
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386:F" | $SUDO tee "$binfmt/register" >/dev/null
  fi
  /usr/lib/wine/wine --version >/dev/null
fi
