#!/usr/bin/env bash
# Installs, on Debian 12, whatever the build and the tests need and the
# machine does not have yet.  Says what it installs; uses sudo when not root.
#
#   tools/install-deps.sh --demo    only what the module and the host program need: the compiler,
#                                   CMake, CLI11 and fast_float (make demo)
#   tools/install-deps.sh           the native x86-64 build, its tests, the host program, and the
#                                   accuracy report and benchmarks with their peers (R's math
#                                   library, GSL, Boost.Math, Google Benchmark, matplotlib)
#   tools/install-deps.sh --cross   also the i386 and Windows i686 targets: multilib and
#                                   mingw-w64 compilers, Wine, and a way to run 32-bit code
#   tools/install-deps.sh --checks  also what the sanitizer, valgrind and fuzz runs need:
#                                   clang with its libFuzzer and sanitizer runtimes, valgrind
#   tools/install-deps.sh --dist    also zip, for the Windows release archive (make dist)
set -euo pipefail

demo=no
cross=no
checks=no
dist=no
for arg in "$@"; do
  case "$arg" in
    --demo) demo=yes ;;
    --cross) cross=yes ;;
    --dist) dist=yes ;;
    --checks) checks=yes ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

packages=(build-essential cmake make libcli11-dev libfast-float-dev)
if [ "$demo" = no ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev
    libmpfr-dev
    r-mathlib libgsl-dev libboost-math-dev libbenchmark-dev python3-matplotlib
  )
fi
if [ "$cross" = yes ]; then
  packages+=(g++-multilib g++-mingw-w64-i686-posix wine wine32:i386 locales)
fi
if [ "$checks" = yes ]; then
  packages+=(clang libclang-rt-14-dev valgrind)
fi
if [ "$dist" = yes ]; then
  packages+=(zip unzip)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if [ "$cross" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  # Another install running (unattended upgrades, a second make) holds
  # the package manager's lock: wait for it rather than fail.
  lock=(-o DPkg::Lock::Timeout=900)
  $sudo apt-get "${lock[@]}" update -qq
  $sudo apt-get "${lock[@]}" install -y -qq "${missing[@]}"
else
  echo "install-deps: every package needed is installed"
fi

if [ "$cross" = yes ]; then
  "$(dirname "$0")/enable-32bit-execution.sh"
  # The Windows tests run tovanhost under Wine with a German and a Russian
  # setting (ANSI code pages 1252 and 1251); Wine reads the command line by
  # the locale's character set, which glibc must have.
  for locale in de_DE ru_RU; do
    if ! locale -a 2>/dev/null | grep -qx "$locale.utf8"; then
      echo "install-deps: generating the locale $locale.UTF-8"
      $sudo localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
    fi
  done
fi
