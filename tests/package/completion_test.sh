#!/usr/bin/env bash
# The shell completions of arvelle-batch as the shells run them, in a folder of audio files and
# others: bash with nothing but its builtins (no bash-completion functions, no extglob), bash
# with the bash-completion package loaded when it is installed, zsh and fish when installed.
#   completion_test.sh SOURCE_DIR ARVELLE_BATCH
set -uo pipefail

source_dir=$1
program=$2
completions=$source_dir/packaging/completions
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$scratch/work
mkdir -p "$work/My Music" "$work/sub"
for name in a.wav b.MP3 c.Mp2 d.mp1 e.MPG f.flac g.AIFF h.ogg i.opus j.m4a k.txt l.oga m.aif \
    n:o.wav -x.wav "My Music/song.wav" "My Music/notes.txt"; do
    : >"$work/$name"
done
audio=(-x.wav a.wav b.MP3 c.Mp2 d.mp1 e.MPG "My Music" n:o.wav sub)
other_audio=(f.flac g.AIFF h.ogg i.opus j.m4a l.oga m.aif)
# Answers compared as one text: sorted, separated by |.
joined() { printf '%s\n' "$@" | LC_ALL=C sort -u | paste -sd'|'; }

# Every option --help lists, short and long.
help_options=$("$program" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort -u)
[ -n "$help_options" ] || fail "arvelle-batch --help lists no options"

# --- bash ---------------------------------------------------------------------------------

# The words bash makes of a line: split at blanks, then at = and :, which stand as words of
# their own; the cursor is at the end.
bash_words() {
    local line=$1 word rest
    local -a blank
    read -ra blank <<<"$line"
    [[ $line == *' ' ]] && blank+=('')
    for word in "${blank[@]}"; do
        while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
            [ -n "${BASH_REMATCH[1]}" ] && printf '%s\n' "${BASH_REMATCH[1]}"
            printf '%s\n' "${BASH_REMATCH[2]}"
            word=${BASH_REMATCH[3]}
            rest=1
        done
        [[ -n $word || -z ${rest:-} ]] && printf '%s\n' "$word"
        rest=''
    done
}

# COMPREPLY for LINE in a fresh bash; WORDS, when given, stand for bash_words'.
bash_complete() {
    local setup=$1 line=$2
    shift 2
    local -a words_array=("$@")
    [ $# -gt 0 ] || mapfile -t words_array < <(bash_words "$line")
    (cd "$work" && bash --norc --noprofile -c '
        setup=$1 file=$2
        shift 2
        if [ "$setup" = bash-completion ]; then
            source /usr/share/bash-completion/bash_completion
        elif shopt -q extglob; then
            echo "extglob is on in a plain bash" >&2
            exit 1
        fi
        source "$file" || exit 1
        complete -p arvelle-batch >/dev/null || exit 1
        COMP_LINE=$1
        COMP_POINT=${#COMP_LINE}
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_TYPE=9 COMP_KEY=9
        _arvelle_batch arvelle-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"
    ' _ "$setup" "$completions/arvelle-batch.bash" "$line" "${words_array[@]}") |
        sed '/^$/d' | LC_ALL=C sort -u | paste -sd'|'
}

bash_case() { # SETUP LINE EXPECTED [WORDS...]
    local setup=$1 line=$2 expected=$3 got
    shift 3
    got=$(bash_complete "$setup" "$line" "$@") || { fail "bash ($setup) did not complete '$line'"; return; }
    [ "$got" = "$expected" ] || fail "bash ($setup): '$line' offers [$got], not [$expected]"
}

bash_setups=(plain)
if [ -f /usr/share/bash-completion/bash_completion ]; then
    bash_setups+=(bash-completion)
else
    echo "skipped: bash with bash-completion (the package is not installed)"
fi
for setup in "${bash_setups[@]}"; do
    got=$(bash_complete "$setup" "arvelle-batch -")
    for option in $help_options; do
        [[ "|$got|" == *"|$option|"* ]] || fail "bash ($setup) does not offer $option"
    done
    bash_case "$setup" "arvelle-batch --c" "$(joined --cd-format --channel-mode --copy-art)"
    bash_case "$setup" "arvelle-batch " "$(joined "${audio[@]}")"
    bash_case "$setup" "arvelle-batch --to mp3 " "$(joined "${audio[@]}" "${other_audio[@]}")"
    bash_case "$setup" "arvelle-batch --to=wav -r " "$(joined "${audio[@]}" "${other_audio[@]}")"
    bash_case "$setup" "arvelle-batch --to " "$(joined mp3 wav)"
    bash_case "$setup" "arvelle-batch --to=" "$(joined mp3 wav)"
    bash_case "$setup" "arvelle-batch --channel-mode=jo" "joint"
    bash_case "$setup" "arvelle-batch --channel-mode " "$(joined mono stereo joint dual default)"
    bash_case "$setup" "arvelle-batch --rate 4" "$(joined 44100 48000)"
    bash_case "$setup" "arvelle-batch --bitrate 3" "$(joined 32 320)"
    bash_case "$setup" "arvelle-batch --preset " "$(joined 0 1 2 3 4 5 6)"
    bash_case "$setup" "arvelle-batch -j " ""
    bash_case "$setup" "arvelle-batch -o " "$(joined "My Music" sub)"
    bash_case "$setup" "arvelle-batch -qo " "$(joined "My Music" sub)"
    bash_case "$setup" "arvelle-batch --output-dir=s" "sub"
    bash_case "$setup" "arvelle-batch --report k" "k.txt"
    bash_case "$setup" "arvelle-batch a.wav > k" "k.txt" arvelle-batch a.wav '>' k
    bash_case "$setup" "arvelle-batch My\\ Mu" "My Music" arvelle-batch 'My\ Mu'
    bash_case "$setup" "arvelle-batch \"My Music/" "My Music/song.wav" arvelle-batch '"My Music/'
    bash_case "$setup" "arvelle-batch n:" "o.wav"
    bash_case "$setup" "arvelle-batch -- -" "-x.wav"
done

# --- zsh ----------------------------------------------------------------------------------

# What zsh's completion system offers for LINE: every match it adds, unquoted and sorted. zsh
# runs on a terminal of its own, each command waited for by the mark it prints; its compadd is
# wrapped to write the matches to a file.
zsh_complete() {
    local line=$1 matches=$scratch/zsh-matches
    : >"$matches"
    (cd "$work" && timeout 60 zsh -f -c '
        zmodload zsh/zpty || exit 1
        zpty -b shell zsh -f -i
        run() {
            zpty -w shell "$1; print -- done-\$((6 * 7))"
            zpty -r shell out "*done-42*" || exit 1
        }
        run "PS1=; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
        run "compadd() { local -a m; builtin compadd -O m \"\$@\"; print -rl -- \${(Q)m} >>${(q)2}; builtin compadd \"\$@\"; }"
        run "zstyle \":completion:*\" list-prompt \"\"; LISTMAX=100000"
        zpty -n -w shell "$3"$'"'"'\t'"'"'
        run $'"'"'\C-u'"'"'true
        zpty -d shell
    ' _ "$completions" "$matches" "$line") >/dev/null 2>&1 || return 1
    LC_ALL=C sort -u "$matches" | paste -sd'|'
}

zsh_case() { # LINE EXPECTED
    local got
    got=$(zsh_complete "$1") || { fail "zsh did not complete '$1'"; return; }
    [ "$got" = "$2" ] || fail "zsh: '$1' offers [$got], not [$2]"
}

if command -v zsh >/dev/null; then
    got=$(zsh_complete "arvelle-batch -")
    for option in $help_options; do
        [[ "|$got|" == *"|$option|"* ]] || fail "zsh does not offer $option"
    done
    zsh_case "arvelle-batch " "$(joined "${audio[@]}")"
    zsh_case "arvelle-batch --to mp3 " "$(joined "${audio[@]}" "${other_audio[@]}")"
    zsh_case "arvelle-batch --to " "$(joined mp3 wav)"
    zsh_case "arvelle-batch --channel-mode " "$(joined mono stereo joint dual default)"
    zsh_case "arvelle-batch -o " "$(joined "My Music" sub)"
else
    echo "skipped: zsh (not installed)"
fi

# --- fish ---------------------------------------------------------------------------------

fish_complete() {
    (cd "$work" && fish --no-config -c 'source $argv[1]; complete -C$argv[2]' \
        "$completions/arvelle-batch.fish" "$1") | cut -f1 | LC_ALL=C sort -u | paste -sd'|'
}

fish_case() { # LINE EXPECTED
    local got
    got=$(fish_complete "$1") || { fail "fish did not complete '$1'"; return; }
    [ "$got" = "$2" ] || fail "fish: '$1' offers [$got], not [$2]"
}

if command -v fish >/dev/null; then
    got=$(fish_complete "arvelle-batch -")
    for option in $help_options; do
        [[ "|$got|" == *"|$option|"* ]] || fail "fish does not offer $option"
    done
    # fish names folders with their slash.
    folders=("My Music/" sub/)
    files=("${audio[@]:0:6}" n:o.wav)
    fish_case "arvelle-batch " "$(joined "${files[@]}" "${folders[@]}")"
    fish_case "arvelle-batch --to mp3 " "$(joined "${files[@]}" "${folders[@]}" "${other_audio[@]}")"
    fish_case "arvelle-batch --to " "$(joined mp3 wav)"
    fish_case "arvelle-batch --channel-mode " "$(joined mono stereo joint dual default)"
    fish_case "arvelle-batch -o " "$(joined "${folders[@]}")"
else
    echo "skipped: fish (not installed)"
fi

[ "$failures" -eq 0 ] || { echo "$failures completion checks failed" >&2; exit 1; }
echo "completion checks passed"
