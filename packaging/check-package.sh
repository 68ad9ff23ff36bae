#!/bin/sh
# The built package holds what an installed Vantu needs and lintian finds no
# error in it: check-package.sh <package.deb> <version>. Reads the package
# with dpkg-deb only and checks its unpacked tree with check-install.sh (the
# tree `make test` checks in a staged install); installs nothing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
deb=$1
version=$2
fail() { echo "check-package: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "$deb is missing (run make package)"

# Owner and modes as dpkg will install them; the tree check sees neither owner.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = bad " " $6 } END { if (bad != "") { print "check-package: not owned by root:" bad > "/dev/stderr"; exit 1 } }'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
"$here/check-install.sh" "$tmp"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantu ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
# Computed from the binaries: the C library and the shell's libraries are there.
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libsodium23 libcurl4; do
  printf '%s\n' "$depends" | grep -q "\b$library\b" || fail "Depends lacks $library: $depends"
done

command -v lintian >/dev/null || fail "lintian is not installed (make package installs it)"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || fail "lintian found errors"
echo "check-package: $deb is complete; lintian reports no error"
