#!/usr/bin/env bash
# Brings po/kmv210.pot up to date with the texts marked in src/ (Tr and
# TrMark) and merges it into every po/<lang>.po; new texts then wait there
# untranslated, and the test suite fails until each has its translation.
#
#   scripts/update-po.sh
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=C++ --keyword=Tr --keyword=TrMark \
  --package-name=kmv210 --msgid-bugs-address= --sort-by-file \
  --add-location=file -o po/kmv210.pot "${sources[@]}"
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" po/kmv210.pot
done
