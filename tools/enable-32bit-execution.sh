#!/usr/bin/env bash
# Makes 32-bit x86 programs runnable, for the i386 tests and for Wine.
#
# Where the kernel runs them natively nothing is done.  Some virtual
# machines cannot; there a user-mode emulator registered with binfmt_misc
# runs them transparently, for CTest and for Wine's own 32-bit loader
# alike.  Wine needs qemu 10 or later (older versions fail to map Wine's
# shared user data), which Debian 12 ships in its backports suite; the
# archive is the one this machine already uses.
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' > "$probe_dir/probe.c"
gcc -m32 -o "$probe_dir/probe" "$probe_dir/probe.c"

if "$probe_dir/probe" 2>/dev/null; then
  echo "enable-32bit-execution: 32-bit programs run natively"
  exit 0
fi

qemu=/usr/bin/qemu-i386-static
qemu_major() { "$qemu" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p'; }

if [ ! -x "$qemu" ] || [ "$(qemu_major)" -lt 10 ]; then
  . /etc/os-release
  suite="${VERSION_CODENAME}-backports"
  list=/etc/apt/sources.list.d/tovan-backports.sources
  if ! grep -rqs "$suite" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    archive=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v -- '-security' | head -n 1 | awk '{print $2}')
    if [ -z "$archive" ]; then
      archive=$(grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' | head -n 1 | awk '{print $2}')
    fi
    [ -n "$archive" ] || { echo "enable-32bit-execution: cannot tell which Debian archive this machine uses" >&2; exit 1; }
    echo "enable-32bit-execution: adding $suite from $archive"
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$archive" "$suite" | $sudo tee "$list" >/dev/null
  fi
  echo "enable-32bit-execution: installing qemu-user-static from $suite"
  # Wait for another install's lock rather than fail (as install-deps.sh).
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq -t "$suite" qemu-user-static
fi

binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  $sudo mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ -e "$binfmt/qemu-i386" ]; then
  echo -1 | $sudo tee "$binfmt/qemu-i386" >/dev/null
fi
# ELF, 32-bit, little-endian, executable or shared object, machine 3 (i386);
# F: the interpreter is opened now, so it works inside any mount namespace.
magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf ':qemu-i386:M::%s:%s:%s:F\n' "$magic" "$mask" "$qemu" | $sudo tee "$binfmt/register" >/dev/null

if "$probe_dir/probe"; then
  echo "enable-32bit-execution: 32-bit programs run under $("$qemu" --version | head -n 1)"
else
  echo "enable-32bit-execution: 32-bit programs still do not run" >&2
  exit 1
fi
