#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build and the tests need and this
# machine lacks. Does nothing when everything is there.
set -euo pipefail
need=()
bare=()  # installed without their recommendations (Wine's would bring a desktop)
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)
have ld || need+=(binutils)
have python3 || need+=(python3)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
have dosbox || need+=(dosbox)  # the DOS programs are tested in DOSBox
[ -d /usr/share/zoneinfo/Europe ] || need+=(tzdata)  # local time is checked in several zones
have groff || need+=(groff-base)  # the man pages are rendered and checked
have bindfs || need+=(bindfs)  # a FUSE file system, which makes no unnamed files
# Small file systems, bind mounts and overlays for the hostile set-ups (FUSE needs no package).
have mount || need+=(mount)
have mkfs.ext2 || need+=(e2fsprogs)
have lintian || need+=(lintian)  # the Debian packages are checked as Debian checks them
for extra in "$@"; do
  case "$extra" in
    fuzz) { have clang++ && [ -n "$(find /usr/lib/llvm-* -name 'libclang_rt.fuzzer*.a' 2>/dev/null | head -1)" ]; } ||
            need+=(clang libclang-rt-dev) ;;
    bench) have strace || need+=(strace); [ -x /usr/bin/time ] || need+=(time) ;;
    windows) have x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
             have wine || bare+=(wine wine64) ;;
    # The Linux programs of other processors and qemu-user to run them (qemu-user-static
    # or qemu-user: either names the emulator the toolchain files find).
    cross) have aarch64-linux-gnu-g++ || need+=(g++-aarch64-linux-gnu)
           have arm-linux-gnueabihf-g++ || need+=(g++-arm-linux-gnueabihf)
           have s390x-linux-gnu-g++ || need+=(g++-s390x-linux-gnu)
           for arch in aarch64 arm s390x; do
             have qemu-$arch-static || have qemu-$arch || { bare+=(qemu-user-static); break; }
           done ;;
  esac
done
if [ ${#need[@]} -gt 0 ] || [ ${#bare[@]} -gt 0 ]; then
  echo "installing: ${need[*]} ${bare[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  [ ${#need[@]} -eq 0 ] || apt-get install -y -qq "${need[@]}" </dev/null
  [ ${#bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${bare[@]}" </dev/null
fi
