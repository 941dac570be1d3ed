#!/usr/bin/env bash
# Makes the packages a user of each platform installs, from a clean build of this commit,
# byte for byte the same on every run:
#   prjtools_VERSION_amd64.deb      /usr/bin/prjdup, /usr/bin/prjzap, their man pages, the
#                                   copyright file, changelog.gz, lintian's overrides and
#                                   the example project (/usr/share/doc/prjtools/examples/)
#   prjtools_VERSION_arm64.deb      the same for 64-bit ARM
#   prjtools_VERSION_armhf.deb      the same for 32-bit ARM (ARMv7, hardware floating point)
#   PRJTOOLS.ZIP                    PRJDUP.COM, PRJZAP.COM, README.TXT, LICENSE.TXT and the
#                                   example project (PROJ\) for MS-DOS
#   prjtools-VERSION-win64.zip      prjdup.exe, prjzap.exe, README.txt, LICENSE.txt and the
#                                   example project (proj\) for Windows
# usage: package.sh [OUT_DIR]   (default: dist/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
scripts/setup-deps.sh windows cross >/dev/null

version=$(sed -n 's/^project(prjtools VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
# The Debian changelog's newest entry is the release being packaged.
logged=$(sed -n '1s/^prjtools (\([^)]*\)).*/\1/p' packaging/changelog)
[ "$logged" = "$version" ] || {
  echo "packaging/changelog starts at ${logged:-no version}, CMakeLists.txt says $version:" \
       "add an entry for $version" >&2
  exit 1
}
# The maintainer, as the changelog's newest entry signs it (the project has no mail host of its
# own: its address is in the reserved .example domain, which no one else can own).
maintainer=$(sed -n '0,/^ -- /s/^ -- \(.*>\)  .*/\1/p' packaging/changelog)
[ -n "$maintainer" ] || { echo "packaging/changelog: no maintainer line" >&2; exit 1; }
# Every time inside the packages is the commit's: the same on every machine and run.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each build by its preset in CMakePresets.json (package, package-arm64, package-armhf,
# package-windows: optimised, no tests, the sources named relative so that no path of this
# machine is in the programs, the Windows linker stamping no time), in a fresh tree of its
# own here rather than the preset's, so that runs side by side do not meet.
build() {  # PRESET DIR TARGET...
  cmake --preset "$1" -B "$work/$2" >/dev/null
  cmake --build "$work/$2" --target "${@:3}" >/dev/null
}
build package linux prjdup prjzap dos
# The ARM programs with Debian's cross compilers, by the toolchain files the test builds use.
build package-arm64 linux-arm64 prjdup prjzap
build package-armhf linux-armhf prjdup prjzap
build package-windows windows prjdup prjzap

# The example project's files (the project file and its members; members.txt is only what the
# fixture tool made sales.mak from), relative to examples/proj, in a fixed order.
mapfile -t example < <(cd examples/proj && find . -type f ! -name members.txt | sed 's|^\./||' | sort)

# A text for a DOS or Windows user: the version filled in, CR LF line ends.
text() { sed "s/@VERSION@/$version/g; s/\$/\r/" "$1" >"$2"; }

# The Debian package of one architecture: its name, its Linux build, the strip for it.
debian_package() {
local arch=$1 build=$2 strip=$3
local root=$work/deb-$arch size
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc/prjtools" \
  "$root/usr/share/lintian/overrides"
for tool in prjdup prjzap; do
  install -m 0755 "$build/$tool" "$root/usr/bin/$tool"
  # .comment holds only the compilers' names and versions.
  "$strip" --strip-all --remove-section=.comment "$root/usr/bin/$tool"
  gzip -9n <"$build/docs/$tool.1" >"$root/usr/share/man/man1/$tool.1.gz"
done
# The copyright file carries the licence of LICENSE, in the machine-readable format: each
# line indented by one space, an empty line as a lone dot.
{
  cat packaging/copyright
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$root/usr/share/doc/prjtools/copyright"
# A native package (its version has no Debian revision): its changelog is changelog.gz.
gzip -9n <packaging/changelog >"$root/usr/share/doc/prjtools/changelog.gz"
install -m 0644 packaging/lintian-overrides "$root/usr/share/lintian/overrides/prjtools"
for file in "${example[@]}"; do
  install -D -m 0644 "examples/proj/$file" "$root/usr/share/doc/prjtools/examples/proj/$file"
done
chmod 0644 "$root"/usr/share/man/man1/*.gz "$root"/usr/share/doc/prjtools/copyright \
  "$root"/usr/share/doc/prjtools/changelog.gz
size=$(du -s --apparent-size --block-size=1024 "$root/usr" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: prjtools
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Section: utils
Priority: optional
Description: copy or delete a Velmora project together with its files
 A Velmora project file (.MAK) lists the files a project is made of, its
 forms and modules. These two tools handle a project as one unit:
 .
 prjdup copies a project file and every file it lists into one directory,
 after checking that all of them exist. The copies keep the originals'
 modification times, and no copy replaces a file of the project being copied.
 .
 prjzap shows, for each matching project file, what is about to go, waits
 for one key, and on Y deletes the project file and every listed file that
 exists.
 .
 Both take DOS-style arguments and see the disk as MS-DOS does: one drive C:
 whose root is /, names of the 8.3 form matched without regard to case,
 wildcards, paths of at most 64 characters. They print the same lines and
 exit codes as the MS-DOS and Windows builds of the same tools.
CONTROL
# What dpkg --verify checks the installed files against.
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$root" "$out/prjtools_${version}_${arch}.deb" >/dev/null
}
debian_package amd64 "$work/linux" strip
debian_package arm64 "$work/linux-arm64" aarch64-linux-gnu-strip
debian_package armhf "$work/linux-armhf" arm-linux-gnueabihf-strip

# The DOS archive: 8.3 names only.
text packaging/README-DOS.TXT.in "$work/README.TXT"
text LICENSE "$work/LICENSE.TXT"
dos_example=()
for file in "${example[@]}"; do
  dos_example+=("PROJ/$(tr a-z A-Z <<<"$file")=examples/proj/$file")
done
scripts/make_zip.py "$out/PRJTOOLS.ZIP" "$SOURCE_DATE_EPOCH" \
  "PRJDUP.COM=$work/linux/dos/PRJDUP.COM" "PRJZAP.COM=$work/linux/dos/PRJZAP.COM" \
  "README.TXT=$work/README.TXT" "LICENSE.TXT=$work/LICENSE.TXT" "${dos_example[@]}"

# The Windows archive.
for tool in prjdup prjzap; do
  x86_64-w64-mingw32-strip --strip-all -o "$work/$tool.exe" "$work/windows/$tool.exe"
done
text packaging/README-WINDOWS.txt.in "$work/README.txt"
windows_example=()
for file in "${example[@]}"; do
  windows_example+=("proj/$file=examples/proj/$file")
done
scripts/make_zip.py "$out/prjtools-$version-win64.zip" "$SOURCE_DATE_EPOCH" \
  "prjdup.exe=$work/prjdup.exe" "prjzap.exe=$work/prjzap.exe" "README.txt=$work/README.txt" \
  "LICENSE.txt=$work/LICENSE.TXT" "${windows_example[@]}"

ls -l "$out"/prjtools_"${version}"_{amd64,arm64,armhf}.deb "$out/PRJTOOLS.ZIP" "$out/prjtools-$version-win64.zip" |
  awk '{print $5, $9}'
