#!/usr/bin/env bash
# A clone of the repository's committed HEAD, alone in an empty temporary folder (no
# ../shared beside it), configures and builds the tool and html5-dump, and both run.
# Uncommitted changes are not in the clone: this tests what a user would get.
# usage: standalone_check.sh SOURCE_DIR   (exits 77, skipped, outside a git checkout)
set -euo pipefail
src="${1:?usage: standalone_check.sh SOURCE_DIR}"
fail() { echo "standalone_check: $*" >&2; exit 1; }

# The checkout may belong to another user than the one running the tests.
git_src() { git -c safe.directory='*' -C "$src" "$@"; }
if ! head=$(git_src rev-parse --verify --quiet HEAD); then
  echo "standalone_check: $src is not a git checkout; skipped"
  exit 77
fi
if [ -n "$(git_src status --porcelain --untracked-files=no)" ]; then
  echo "standalone_check: note: uncommitted changes in $src are not tested"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clone="$tmp/quorvane"
git -c safe.directory='*' clone --quiet --no-checkout "$src" "$clone"
git -C "$clone" checkout --quiet --detach "$head"
[ -z "$(ls -A "$tmp" | grep -vx quorvane)" ] || fail "the temporary folder holds more than the clone"

cmake -S "$clone" -B "$clone/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$tmp/configure.log" 2>&1 \
  || { cat "$tmp/configure.log" >&2; fail "configure failed in the clone"; }
cmake --build "$clone/build" -j 2 --target quorvane html5-dump >"$tmp/build.log" 2>&1 \
  || { tail -n 50 "$tmp/build.log" >&2; fail "build failed in the clone"; }

# html5-dump parses with the named character references the clone carries.
printf '<p>&amp;&notin;&AElig</p>' >"$tmp/page.html"
dump=$("$clone/build/tools/html5-dump" "$tmp/page.html")
grep -qF '"&∉Æ"' <<<"$dump" || fail "html5-dump gave:"$'\n'"$dump"

set +e
usage=$("$clone/build/bin/quorvane" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 1 ] && grep -q 'Usage .* \[number of posts to fetch\]' <<<"$usage" \
  || fail "quorvane without a count: exit $code, $usage"
echo "standalone_check: commit $head configures and builds on its own"
