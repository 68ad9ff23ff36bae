#!/bin/sh
# The built package holds what an installed Vantu needs and lintian finds no
# error in it: check-package.sh <package.deb> <version>. Reads the package
# with dpkg-deb only; installs nothing.
set -eu
deb=$1
version=$2
fail() { echo "check-package: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "$deb is missing (run make package)"

listing=$(dpkg-deb -c "$deb")
has() { printf '%s\n' "$listing" | grep -q -- "$1" || fail "the package lacks $2"; }
for program in vantu vantu_mcp vantu_replay; do
  has "^-rwxr-xr-x root/root .* \./usr/lib/vantu/$program\$" "the program /usr/lib/vantu/$program"
  has "^lrwxrwxrwx root/root .* \./usr/bin/$program -> \.\./lib/vantu/$program\$" "the link /usr/bin/$program"
done
has " \./usr/share/applications/vantu\.desktop\$" "the desktop entry"
has " \./usr/share/icons/hicolor/scalable/apps/vantu\.svg\$" "the icon"
plugins=./usr/lib/vantu/claude-plugins
has " $plugins/\.claude-plugin/marketplace\.json\$" "the plugin marketplace"
has " $plugins/vantu-tasks/\.claude-plugin/plugin\.json\$" "the plugin's manifest"
has "^-rwxr-xr-x .* $plugins/vantu-tasks/scripts/vantu-tasks\$" "the plugin's script, executable"
has " \./usr/share/doc/vantu/copyright\$" "the copyright file"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vantu ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
# Computed from the binaries: the C library and the shell's libraries are there.
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libsodium23 libcurl4; do
  printf '%s\n' "$depends" | grep -q "\b$library\b" || fail "Depends lacks $library: $depends"
done

# The desktop entry is valid where the tool to tell is installed.
if command -v desktop-file-validate >/dev/null; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  dpkg-deb -x "$deb" "$tmp"
  desktop-file-validate "$tmp/usr/share/applications/vantu.desktop"
fi

command -v lintian >/dev/null || fail "lintian is not installed (make package installs it)"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || fail "lintian found errors"
echo "check-package: $deb is complete; lintian reports no error"
