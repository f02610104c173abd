#!/usr/bin/env bash
# Builds the Debian package from a configured release build (Qt on) and checks
# it: its contents (README, icon sizes, catalogues), its control fields, what
# makes it reproducible (dates from the changelog, root:root, sorted members,
# gzip without name or date, programs without .comment or build paths),
# lintian -I --pedantic (not even an info tag), and the programs installed
# from it into a clean folder root taking a picture from the virtual camera.
# scripts/check-reproducible.sh builds a package twice and compares them.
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
         ./usr/share/doc/kmv210/README.md.gz; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done
# A catalogue for every translation in po/.
for po in po/*.po; do
  f=./usr/share/locale/$(basename "$po" .po)/LC_MESSAGES/kmv210.mo
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done

# Unpacked once for the checks of the files themselves.
root=$(mktemp -d)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$root"; }
trap cleanup EXIT
dpkg -x "$deb" "$root"

# The README as it is in the sources.
gzip -dc "$root/usr/share/doc/kmv210/README.md.gz" | cmp -s - README.md ||
  fail "usr/share/doc/kmv210/README.md.gz is not README.md"

# The icon in the sizes desktops look for, each PNG as large as its folder says.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for n in 16 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${n}x${n}/apps/kmv210.png
  [ -f "$icon" ] || fail "no ${n}x${n} icon"
  [ "$(png_size "$icon")" = "${n}x${n}" ] || fail "the ${n}x${n} icon is $(png_size "$icon")"
done

# Reproducible: every member of the .deb, of its tarballs and every file is
# dated from the newest changelog entry (or SOURCE_DATE_EPOCH, as cpack was
# given it), owned by root:root, with modes that do not follow the umask of
# whoever built it, and the files are in sorted order (the control files come
# in the fixed order CPack writes them).
gzip -dc "$root/usr/share/doc/kmv210/changelog.Debian.gz" >"$root/changelog"
epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/changelog" -STimestamp)}
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
offset=8 total=$(stat -c %s "$deb")
while [ "$offset" -lt "$total" ]; do
  header=$(dd if="$deb" bs=1 skip="$offset" count=60 status=none)
  member=${header:0:16} mtime=${header:16:12} owner=${header:28:12} mode=${header:40:8} size=${header:48:10}
  member=${member%% *}
  [ "${mode// /}" = 100644 ] || fail "the .deb's member $member has mode ${mode// /}"
  [ "$((10#${mtime// /}))" = "$epoch" ] || fail "the .deb's member $member is dated ${mtime// /}, not $epoch"
  [ "$(tr -s ' ' <<<"$owner")" = "0 0 " ] || fail "the .deb's member $member is owned by $owner"
  size=$((10#${size// /}))
  offset=$((offset + 60 + size + size % 2))
done
for part in ctrl fsys; do
  listing=$(dpkg-deb "--$part-tarfile" "$deb" | TZ=UTC tar --numeric-owner --full-time -tvf -)
  bad=$(awk -v stamp="$stamp" '$2 != "0/0" || $4 " " $5 != stamp || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing")
  [ -z "$bad" ] || fail "$part tarball: not root:root, not dated $stamp or a folder not 755: $bad"
done
dpkg-deb --fsys-tarfile "$deb" | tar -tf - | LC_ALL=C sort -c || fail "the files are not in sorted order"
# Compressed files without their name or date (gzip -n): the FNAME flag off
# and the date field zero.
while IFS= read -r -d '' gz; do
  read -r flags d1 d2 d3 d4 < <(od -An -tu1 -j3 -N5 "$gz")
  (( (flags & 8) == 0 && d1 + d2 + d3 + d4 == 0 )) || fail "${gz#"$root"} carries its name or date"
done < <(find "$root" -name '*.gz' -print0)
# The programs carry neither the .comment section nor a path of this build.
while IFS= read -r -d '' f; do
  [ "$(head -c4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  if readelf -SW "$f" | grep -q ' \.comment '; then fail "${f#"$root"} has a .comment section"; fi
  for path in "$build" "$(pwd)"; do
    if grep -qaF -- "$path" "$f"; then fail "${f#"$root"} holds the path $path"; fi
  done
done < <(find "$root" -type f -print0)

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
# pages, desktop entry, icon): any tag down to info and pedantic ones fails
# the check.
lintian -I --pedantic --fail-on error,warning,info,pedantic --tag-display-limit 0 "$deb" ||
  fail "lintian -I --pedantic found something"

# Installed into a clean root, the programs run from there.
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
