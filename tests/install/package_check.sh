#!/usr/bin/env bash
# The Debian package made by CPack from a built tree: its control fields, exactly the
# binary, manual page and README under /usr, and the unpacked binary completing a run
# against the sample site (through scripts/demo) with every post in its gallery.
# usage: package_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="${1:?usage: package_check.sh BUILD_DIR SOURCE_DIR}"
src="${2:?usage: package_check.sh BUILD_DIR SOURCE_DIR}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/out/quorvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one quorvane_*.deb, got: ${debs[*]}"
deb="${debs[0]}"
version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "quorvane_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

info=$(dpkg-deb --info "$deb")
echo "$info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), project $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
for f in Maintainer Section Priority Description; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
# Depends comes from the binary's shared libraries: the C library, the C++ runtime and
# libcurl at least, each with a lower version bound.
depends=$(field Depends)
for lib in libc6 'libstdc\+\+6' 'libcurl4[a-z-]*'; do
  grep -Eq "(^|, )$lib \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' ./usr/bin/quorvane ./usr/share/doc/quorvane/README.md \
  ./usr/share/man/man1/quorvane.1)
[ "$contents" = "$expected" ] || fail "package files:"$'\n'"$contents"$'\n'"expected:"$'\n'"$expected"

dpkg-deb -x "$deb" "$tmp/root"
"$src/scripts/demo" "$tmp/root/usr/bin/quorvane" "$tmp/demo" 2>"$tmp/run.log" \
  || { cat "$tmp/run.log" >&2; fail "the unpacked binary failed its run"; }
tail -n 1 "$tmp/run.log" | grep -Eq '^[0-9/]{10} [0-9:]{8} END$' || fail "the log does not end with END"
# scripts/demo asks for 12 posts: sections 0 (the front page) to 12, and every post
# with its picture and its video link.
gallery="$tmp/demo/gallery.html"
numbers=$(grep -o '<h1>[0-9]*\. ' "$gallery" | sed 's/<h1>\([0-9]*\)\. /\1/' | sort -n | tr '\n' ' ')
[ "$numbers" = "$(seq -s ' ' 0 12) " ] || fail "gallery sections: $numbers"
[ "$(grep -o '<img src="data:image/png;base64,' "$gallery" | wc -l)" -eq 12 ] \
  || fail "not every post has its picture"
[ "$(grep -Eo '<a href="http://timestream\.example/media/[0-9]+\.mp4' "$gallery" | wc -l)" -eq 12 ] \
  || fail "not every post links its video"
echo "package_check: $(basename "$deb") is complete and its binary ran"
