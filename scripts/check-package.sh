#!/usr/bin/env bash
# Builds the Debian package from a configured release build (Qt on) and checks
# it: its contents, its control fields, lintian (no error, no warning), and the
# programs installed from it into a clean folder root taking a picture from
# the virtual camera.
#
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-package.sh BUILD_DIR (a configured release build)}
build=$(cd "$build" && pwd)
cd "$(dirname "$0")/.."

cmake --build "$build" -j "${JOBS:-2}"
rm -f "$build"/kmv210_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kmv210_*.deb)
echo "check-package: $(basename "$deb")"

fail() { echo "check-package: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/kmv210 ./usr/bin/kmv210-cli ./usr/bin/kmv210-camsim \
         ./usr/share/applications/kmv210.desktop \
         ./usr/share/icons/hicolor/256x256/apps/kmv210.png \
         ./usr/share/man/man1/kmv210.1.gz ./usr/share/man/man1/kmv210-cli.1.gz \
         ./usr/share/man/man1/kmv210-camsim.1.gz \
         ./usr/share/doc/kmv210/copyright ./usr/share/doc/kmv210/changelog.Debian.gz \
         ./usr/share/locale/en/LC_MESSAGES/kmv210.mo; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: Depends: $depends"
for p in libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libc6 libstdc++6; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || fail "Depends lacks $p"
done

recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *fonts-wqy-microhei* ]] || fail "Recommends lacks a CJK font: '$recommends'"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer is not 'Name <address>': '$maintainer'"

version=$(dpkg-deb -f "$deb" Version)
changelog_top=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kmv210/changelog.Debian.gz | gzip -dc | sed -n 1p)
[[ $changelog_top == "kmv210 ($version) "* ]] || fail "the changelog's newest entry is not $version: '$changelog_top'"

desktop-file-validate res/kmv210.desktop

# lintian judges the rest (changelog, copyright, description, stripping, man
# pages, desktop entry, icon): any error or warning fails the check.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian found errors or warnings"

# Installed into a clean root, the programs run from there.
root=$(mktemp -d)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$root"; }
trap cleanup EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/kmv210-cli" --help | grep -q "^Usage: kmv210-cli" || fail "kmv210-cli --help"
"$root/usr/bin/kmv210-camsim" --help | grep -q "^Usage: kmv210-camsim" || fail "kmv210-camsim --help"
"$root/usr/bin/kmv210" --help | grep -q "^Usage: kmv210" || fail "kmv210 --help"

mkdir "$root/pictures"
"$root/usr/bin/kmv210-camsim" --link "$root/camera" >"$root/camsim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$root/camera" ] && break; sleep 0.05; done
saved=$("$root/usr/bin/kmv210-cli" snap --port "$root/camera" --out "$root/pictures" --timeout 10 \
  --lang en -v 2>"$root/verbose")
[ -s "$saved" ] || fail "the installed kmv210-cli saved no picture"
# The catalogue beside the installed program turns the engine's lines English.
grep -q ") Picture taken$" "$root/verbose" || fail "kmv210-cli --lang en -v printed no English log line"
echo "check-package: the installed programs took $saved"
echo "check-package: ok"
