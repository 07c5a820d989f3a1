#!/bin/bash
# Installs the build into a temporary prefix and checks what a desktop needs of it: every file
# in its place, the desktop entry, metainfo and manual page as their validators see them, each
# icon at the size its folder names, and no library the program should not load.
#   tests/install/check-install.sh BUILD_DIR
set -euo pipefail

build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "install: $*" >&2; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

sizes="16 32 48 64 128 256"
expected="bin/tavisk-remote
share/applications/tavisk-remote.desktop
share/doc/tavisk-remote/changelog
share/doc/tavisk-remote/copyright
share/man/man1/tavisk-remote.1
share/metainfo/tavisk-remote.metainfo.xml"
for n in $sizes; do
    expected+=$'\n'"share/icons/hicolor/${n}x$n/apps/tavisk-remote.png"
done
found=$(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort)
if [ "$found" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    fail "installed files differ from those expected:"
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$found") >&2 || true
fi
[ -x "$prefix/bin/tavisk-remote" ] || fail "bin/tavisk-remote is not executable"
# Pages go over the program's own sockets: Qt Network, and the Kerberos and proxy libraries that
# come with it, are not loaded.
unwanted=$(ldd "$prefix/bin/tavisk-remote" | grep -oE 'lib(Qt6Network|gssapi_krb5|proxy)[^ ]*' || true)
[ -z "$unwanted" ] || fail "bin/tavisk-remote loads $(echo $unwanted)"

desktop=$prefix/share/applications/tavisk-remote.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
for key in Name Comment Icon Categories; do
    grep -q "^$key=." "$desktop" || fail "the desktop entry has no $key"
done
grep -qx 'Exec=tavisk-remote' "$desktop" || fail "the desktop entry does not start tavisk-remote"
grep -qx 'Icon=tavisk-remote' "$desktop" || fail "the desktop entry names another icon"

metainfo=$prefix/share/metainfo/tavisk-remote.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused the metainfo"
grep -q '<release version="1.5"' "$metainfo" || fail "the metainfo names no release 1.5"
grep -q '<caption>.' "$metainfo" || fail "the metainfo's screenshot has no caption"
grep -q '<launchable type="desktop-id">tavisk-remote.desktop<' "$metainfo" \
    || fail "the metainfo does not launch the desktop entry"

# groff names every fault of the page's markup as a warning.
warnings=$(groff -man -ww -z "$prefix/share/man/man1/tavisk-remote.1" 2>&1)
[ -z "$warnings" ] || fail "the manual page: $warnings"

for n in $sizes; do
    icon=$prefix/share/icons/hicolor/${n}x$n/apps/tavisk-remote.png
    [ -f "$icon" ] || continue
    got=$(identify -format '%m %wx%h %A' "$icon")
    [ "$got" = "PNG ${n}x$n True" ] || fail "$icon: $got, not a ${n}x$n PNG with transparency"
done

[ "$failed" -eq 0 ] && echo "install: all $(wc -l <<<"$expected") files in place and valid"
exit "$failed"
