#!/usr/bin/env bash
# Install and package: `cmake --install` puts the executable, the desktop
# entry, the icons and the AppStream metadata where desktops look for them,
# and the validators of both formats accept them; the Debian package takes
# its dependencies from the binary, installs with apt on this machine, and
# the installed `tessaloom` answers --version and --help. The server for
# machines reached over ssh comes in a package of its own that holds only
# its executable, which needs no desktop library. A package that was not
# installed before the test is removed after it.
#
#   scripts/package-test.sh path/to/build
set -uo pipefail
build=$(realpath "${1:?usage: package-test.sh path/to/build}")
cd "$(dirname "$0")/.."
source scripts/desktop-checks.sh

app_id=dev.loomdeck.Loomdeck
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
for file in bin/tessaloom bin/tessaloom-server share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app_id.svg share/icons/hicolor/48x48/apps/$app_id.png \
    share/icons/hicolor/128x128/apps/$app_id.png share/icons/hicolor/256x256/apps/$app_id.png; do
    check "installs $file" "$([ -s "$stage/usr/$file" ] && echo yes)" "yes"
done
for size in 48 128 256; do
    check "the ${size} pixel icon is that size" \
        "$(file -b "$stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" | grep -o "$size x $size")" "$size x $size"
done
desktop_errors=$(desktop-file-validate "$stage/usr/share/applications/$app_id.desktop" 2>&1 | grep -v ': hint: ')
check "desktop-file-validate accepts the desktop entry" "$desktop_errors" ""
check "appstreamcli accepts the installed tree" \
    "$(appstreamcli validate-tree --no-net "$stage/usr" >/dev/null 2>&1 && echo valid)" "valid"
check "the metadata's release is the project's version" \
    "$(grep -c "<release version=\"$version\"" "$stage/usr/share/metainfo/$app_id.metainfo.xml")" 1
check "the desktop entry starts the installed program" \
    "$(sed -n 's/^Exec=//p' "$stage/usr/share/applications/$app_id.desktop")" "tessaloom"
check "the server needs no desktop library" \
    "$(ldd "$stage/usr/bin/tessaloom-server" | grep -E 'libgtk|libgdk|libwebkit|libjavascriptcore|libsecret|libX11' | tr -d '\t')" ""

rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
deb=$(ls "$build"/packages/tessaloom_"$version"_*.deb 2>/dev/null | head -n 1)
check "cpack builds the package" "$([ -n "$deb" ] && echo built)" "built"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libsecret-1-0; do
    check "the package depends on $library, found in the binary" "$(grep -c "$library" <<<"$depends")" 1
done
check "the package holds the desktop entry" "$(dpkg-deb -c "$deb" | grep -c "usr/share/applications/$app_id.desktop")" 1
check "the package depends on the server's" "$(grep -c "tessaloom-server (= $version)" <<<"$depends")" 1
server_deb=$(ls "$build"/packages/tessaloom-server_"$version"_*.deb 2>/dev/null | head -n 1)
check "cpack builds the server's package" "$([ -n "$server_deb" ] && echo built)" "built"
check "the server's package holds only the server" \
    "$(dpkg-deb -c "$server_deb" | grep -v '/$' | awk '{print $NF}')" "./usr/bin/tessaloom-server"
check "the server's package needs no desktop library" \
    "$(dpkg-deb -f "$server_deb" Depends | grep -cE 'libgtk|libwebkit|libsecret|libx11')" 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
installed_before=$(dpkg-query -W -f='${Status}' tessaloom 2>/dev/null | grep -c 'install ok installed')
server_installed_before=$(dpkg-query -W -f='${Status}' tessaloom-server 2>/dev/null | grep -c 'install ok installed')
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$deb" "$server_deb" >/dev/null 2>&1
check "apt installs the package" "$(dpkg-query -W -f='${Status} ${Version}' tessaloom 2>/dev/null)" "install ok installed $version"
check "apt installs the server's package" "$(dpkg-query -W -f='${Status} ${Version}' tessaloom-server 2>/dev/null)" "install ok installed $version"
check "the installed server gives its version" "$(/usr/bin/tessaloom-server --version 2>&1)" "tessaloom-server $version"
check "the installed program gives its version" "$(/usr/bin/tessaloom --version 2>&1)" "tessaloom $version"
check "the installed program's help lists --serve" "$(/usr/bin/tessaloom --help 2>&1 | grep -c '^  --serve ')" 1
if [ "$installed_before" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq tessaloom >/dev/null 2>&1
fi
if [ "$server_installed_before" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq tessaloom-server >/dev/null 2>&1
fi

echo "package test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
