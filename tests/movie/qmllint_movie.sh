#!/usr/bin/env bash
# qmllint over the movie as the program loads it from the program folder: the root document
# (mp3towav.swf) and every file the qmldir of each of its modules lists, with only the program
# folder and Qt's own modules on the import path. Any warning fails the test: a name a page reads
# that the root does not have, an import that does not resolve (a module missing from the folder),
# a file its qmldir lists that is not there.
# Usage: qmllint_movie.sh QMLLINT PROGRAM_DIR QT_QML_IMPORTS
set -euo pipefail
qmllint=$1
program=$2
qt_imports=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$program/mp3towav.swf" ] || fail "no movie in $program"
files=("$program/mp3towav.swf")
for qmldir in "$program"/Kestrova/*/qmldir; do
    [ -f "$qmldir" ] || continue
    folder=$(dirname "$qmldir")
    # A type's line ends with its file: "Card 1.0 Card.qml", "singleton Theme 1.0 Theme.qml".
    while read -r file; do
        [ -f "$folder/$file" ] || fail "$qmldir lists $file, which is not there"
        files+=("$folder/$file")
    done < <(awk '$NF ~ /\.qml$/ { print $NF }' "$qmldir")
done

"$qmllint" --bare -I "$program" -I "$qt_imports" "${files[@]}" ||
    fail "qmllint found warnings in the movie in $program"
echo "the movie in $program passes qmllint (${#files[@]} files)"
