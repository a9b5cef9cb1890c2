# bash completion for arvelle-batch
_arvelle_batch() {
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --report)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        -o | --output-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --preset)
            mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6" -- "$cur")
            return ;;
        --rate)
            mapfile -t COMPREPLY < <(compgen -W "8000 11025 12000 16000 22050 24000 32000 44100 48000" -- "$cur")
            return ;;
        --bitrate)
            mapfile -t COMPREPLY < <(compgen -W "8 16 24 32 48 56 64 96 112 128 160 192 224 256 320" -- "$cur")
            return ;;
        --channel-mode)
            mapfile -t COMPREPLY < <(compgen -W "mono stereo joint dual default" -- "$cur")
            return ;;
        --quality)
            mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur")
            return ;;
        -j | --jobs | --normalize)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--help --version --output-dir --overwrite --skip
            --jobs --quiet --preset --rate --bitrate --channel-mode --quality --cd-format
            --original-format --normalize --no-normalize --no-tags --recursive --copy-art
            --report" -- "$cur")
        return
    fi
    # Files the converter reads, and folders to reach them.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X '!*.@([wW][aA][vV]|[mM][pP][123gG])' -- "$cur"; compgen -d -- "$cur")
}
complete -F _arvelle_batch arvelle-batch
