#!/usr/bin/env bash
# `cmake --install` into a staging root (DESTDIR) with the default prefix puts exactly
# the tool, its manual page and the README in their FHS places; the uninstall script
# then removes exactly those, leaving the folders it did not make.
# The install is of the component "quorvane", so its record goes to
# install_manifest_quorvane.txt and a user's install_manifest.txt is left alone.
# usage: install_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="${1:?usage: install_check.sh BUILD_DIR SOURCE_DIR}"
src="${2:?usage: install_check.sh BUILD_DIR SOURCE_DIR}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root="$tmp/root"
manifest="$build/install_manifest_quorvane.txt"
fail() { echo "install_check: $*" >&2; exit 1; }

# A file of another program in a shared folder, which the uninstall must keep.
mkdir -p "$root/usr/local/bin"
echo keep > "$root/usr/local/bin/other"

DESTDIR="$root" cmake --install "$build" --component quorvane --prefix /usr/local
files=$(cd "$root" && find . -type f | sort)
expected=$(printf '%s\n' ./usr/local/bin/other ./usr/local/bin/quorvane \
  ./usr/local/share/doc/quorvane/README.md ./usr/local/share/man/man1/quorvane.1)
[ "$files" = "$expected" ] || fail "installed files:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
[ -x "$root/usr/local/bin/quorvane" ] || fail "bin/quorvane is not executable"
cmp "$src/README.md" "$root/usr/local/share/doc/quorvane/README.md" || fail "README differs"
cmp "$build/quorvane.1" "$root/usr/local/share/man/man1/quorvane.1" || fail "manual page differs"
# Rendered as man shows it (overstrike removed): the synopsis is there.
# Captured first: grep -q quits at its match, and under pipefail the writer's SIGPIPE
# would fail the pipe.
rendered=$(mandoc -Tascii "$root/usr/local/share/man/man1/quorvane.1" | sed 's/.\x08//g')
grep -q "quorvane N" <<<"$rendered" || fail "the installed manual page does not render its synopsis"

# The installed binary runs: without a count it prints the usage line and fails.
set +e
usage=$("$root/usr/local/bin/quorvane" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 1 ] || fail "quorvane without a count exited $code"
grep -q 'Usage .* \[number of posts to fetch\]' <<<"$usage" || fail "no usage line: $usage"

recorded=$(sort "$manifest")
[ "$recorded" = "$(grep -v /other <<<"$expected" | sed "s|^\.||")" ] \
  || fail "install record:"$'\n'"$recorded"

DESTDIR="$root" cmake -DMANIFEST="$manifest" -P "$src/cmake/uninstall.cmake"
left=$(cd "$root" && find . -type f | sort)
[ "$left" = "./usr/local/bin/other" ] || fail "left after uninstall:"$'\n'"$left"
[ ! -e "$root/usr/local/share/doc/quorvane" ] || fail "the documentation folder was left"
[ ! -e "$manifest" ] || fail "the install record was left"
echo "install_check: install and uninstall under $root as expected"
