#!/bin/sh
# What an installed Vantu needs, checked in an unpacked tree: exactly the
# files below (the plugin folder as packaging/claude-plugins has it), the
# programs executable, the /usr/bin links pointing at them, the desktop
# entry valid and naming an installed program.
#
#   check-install.sh <root>                     a tree holding usr/ (an unpacked package)
#   check-install.sh --stage <cmake> <build>    installs <build> into a temporary
#                                               DESTDIR first, then checks that
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "check-install: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "${1:-}" = --stage ]; then
  [ $# -eq 3 ] || fail "usage: check-install.sh --stage <cmake> <build-dir>"
  # The install goes only into the stage, never into the real /usr.
  [ -n "$scratch" ] && [ -d "$scratch" ] || fail "no temporary folder to stage the install in"
  root=$scratch/stage
  DESTDIR=$root "$2" --install "$3" --prefix /usr >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    fail "cmake --install of $3 failed"
  }
else
  [ $# -eq 1 ] || fail "usage: check-install.sh <root> | --stage <cmake> <build-dir>"
  root=$1
fi
[ -d "$root/usr" ] || fail "$root holds no usr folder"
cd "$root"

plugins=usr/lib/vantu/claude-plugins
expected=$(
  for program in vantu vantu_mcp vantu_replay; do
    echo "usr/bin/$program"
    echo "usr/lib/vantu/$program"
  done
  echo usr/share/applications/vantu.desktop
  echo usr/share/icons/hicolor/scalable/apps/vantu.svg
  echo usr/share/doc/vantu/copyright
  echo usr/share/doc/vantu/changelog.gz
  (cd "$here/claude-plugins" && find . \( -type f -o -type l \) | sed "s|^\./|$plugins/|")
)
find usr \( -type f -o -type l \) | sort >"$scratch/actual"
printf '%s\n' "$expected" | sort >"$scratch/expected"
missing=$(comm -23 "$scratch/expected" "$scratch/actual")
extra=$(comm -13 "$scratch/expected" "$scratch/actual")
[ -z "$missing" ] || fail "missing: $(echo $missing)"
[ -z "$extra" ] || fail "not expected: $(echo $extra)"

for program in vantu vantu_mcp vantu_replay; do
  [ -f "usr/lib/vantu/$program" ] && [ ! -L "usr/lib/vantu/$program" ] || fail "usr/lib/vantu/$program is no file"
  [ "$(stat -c %a "usr/lib/vantu/$program")" = 755 ] || fail "usr/lib/vantu/$program is not mode 755"
  [ -L "usr/bin/$program" ] || fail "usr/bin/$program is no link"
  [ "$(readlink "usr/bin/$program")" = "../lib/vantu/$program" ] ||
    fail "usr/bin/$program points at $(readlink "usr/bin/$program")"
done
# The plugin folder is the source's, byte for byte, its script executable.
diff -r "$here/claude-plugins" "$plugins" >/dev/null || fail "$plugins differs from packaging/claude-plugins"
[ -x "$plugins/vantu-tasks/scripts/vantu-tasks" ] || fail "the plugin's script is not executable"

entry=usr/share/applications/vantu.desktop
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (scripts/setup installs it)"
desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
program=${exec_line%% *}
[ -L "usr/bin/$program" ] || fail "$entry starts $program, which is not installed in /usr/bin"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry names the icon $icon, which is not installed"

echo "check-install: the installed tree is complete"
