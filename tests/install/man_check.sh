#!/usr/bin/env bash
# The configured manual page: mandoc's lint finds nothing at warning level, every
# section a reader looks for is there, and no configure placeholder is left.
# usage: man_check.sh PAGE
set -euo pipefail
page="${1:?usage: man_check.sh PAGE}"
status=0

lint=$(mandoc -Tlint -W warning "$page" 2>&1) || status=1
if [ -n "$lint" ]; then
  printf 'mandoc -Tlint:\n%s\n' "$lint" >&2
  status=1
fi

headings=$(grep '^\.SH ' "$page" | sed 's/^\.SH //')
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES NOTES "SEE ALSO"; do
  if ! grep -qx "$section" <<<"$headings"; then
    echo "man_check: no section $section" >&2
    status=1
  fi
done
for variable in HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy \
                REQUEST_METHOD SSL_CERT_FILE SSL_CERT_DIR; do
  if ! grep -qw -- "$variable" "$page"; then
    echo "man_check: ENVIRONMENT does not name $variable" >&2
    status=1
  fi
done
if grep -n '@[A-Z_]*@' "$page" >&2; then
  echo "man_check: placeholders left unfilled" >&2
  status=1
fi
exit "$status"
