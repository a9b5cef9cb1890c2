# bash completion for arvelle-batch
#
# Needs nothing but bash's own complete, compgen and compopt, and no shell option: with the
# bash-completion package loaded, its reading of the command line (and of redirections) is
# used, otherwise the line is read here.

# The text a shell word stands for, quotes and backslashes taken away; stored in the variable
# named by $2.
_arvelle_batch_dequote() {
    # Names of their own: the caller's variable may be called anything else.
    local _ab_word=$1 _ab_text='' _ab_quote='' _ab_c _ab_i
    for ((_ab_i = 0; _ab_i < ${#_ab_word}; _ab_i++)); do
        _ab_c=${_ab_word:_ab_i:1}
        if [[ $_ab_quote == "'" ]]; then
            if [[ $_ab_c == "'" ]]; then _ab_quote=''; else _ab_text+=$_ab_c; fi
        elif [[ $_ab_c == '\' ]]; then
            ((_ab_i++))
            _ab_text+=${_ab_word:_ab_i:1}
        elif [[ -n $_ab_quote ]]; then
            if [[ $_ab_c == '"' ]]; then _ab_quote=''; else _ab_text+=$_ab_c; fi
        elif [[ $_ab_c == "'" || $_ab_c == '"' ]]; then
            _ab_quote=$_ab_c
        else
            _ab_text+=$_ab_c
        fi
    done
    printf -v "$2" '%s' "$_ab_text"
}

# The words of the line up to the cursor, split where the shell splits them (at blanks and
# around redirections, not at = or :), into the caller's words and cword.
_arvelle_batch_split() {
    local line=${COMP_LINE:0:COMP_POINT} word='' quote='' c i operator=''
    words=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ -n $operator && $c != [\<\>\&\|\;] ]]; then
            words+=("$word")
            word='' operator=''
        fi
        if [[ -n $quote ]]; then
            word+=$c
            if [[ $c == "$quote" ]]; then
                quote=''
            elif [[ $quote == '"' && $c == '\' ]]; then
                ((i++))
                word+=${line:i:1}
            fi
        elif [[ $c == '\' ]]; then
            ((i++))
            word+=$c${line:i:1}
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
            word+=$c
        elif [[ $c == [[:blank:]] ]]; then
            [[ -n $word ]] && words+=("$word")
            word='' operator=''
        elif [[ $c == [\<\>\&\|\;] ]]; then
            if [[ -z $operator ]]; then
                # A number just before the operator is part of it (2>).
                if [[ -n $word && $word != [0-9] ]]; then
                    words+=("$word")
                    word=''
                fi
                operator=1
            fi
            word+=$c
        else
            word+=$c
        fi
    done
    words+=("$word")
    cword=$((${#words[@]} - 1))
}

# Audio files, and folders to reach them, that complete $1; the extensions are the rest of the
# arguments (any letter case). Added to the caller's found.
_arvelle_batch_files() {
    local prefix=$1 path name ext
    shift
    while IFS= read -r path; do
        name=$path
        [[ $name == '~/'* ]] && name=$HOME/${name#'~/'}
        if [[ -d $name ]]; then
            found+=("$path")
            continue
        fi
        name=${name,,}
        for ext; do
            if [[ $name == *.$ext ]]; then
                found+=("$path")
                break
            fi
        done
    done < <(compgen -f -- "$prefix")
}

_arvelle_batch() {
    local cur prev words cword
    COMPREPLY=()
    if declare -F _init_completion >/dev/null; then
        _init_completion -n =: || return
    else
        _arvelle_batch_split
        cur=${words[cword]}
        prev=${words[cword - 1]}
    fi

    local options='-h --help --version --to -o --output-dir -r --recursive --copy-art --report
        --dry-run --share --name --number-clashes --replaygain --loudness --true-peak --overwrite --skip -j --jobs -q --quiet --no-tags --preset --rate
        --bitrate --channel-mode --quality --cd-format --original-format --normalize
        --no-normalize'
    local -a kinds=(wav mp3 mp2 mp1 mpg)
    local text option='' value keep='' endOfOptions='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --) endOfOptions=1 ;;
            --to | --to=*) kinds+=(flac aif aiff ogg oga opus m4a) ;;
        esac
    done
    _arvelle_batch_dequote "$cur" text
    value=$text

    # Whose value is being written: --name=VALUE, or the word after the option.
    if [[ -z $endOfOptions && $text == --*=* ]]; then
        option=${text%%=*}
        value=${text#*=}
        keep=$option=
    elif [[ -z $endOfOptions && $prev == -* ]]; then
        option=$prev
        # The last of bundled short options (-qo DIR).
        [[ $option == -[!-]?* ]] && option=-${option: -1}
    elif [[ $prev == *[\<\>] ]]; then
        option='>'
    fi

    local -a found=()
    case $option in
        --to) mapfile -t found < <(compgen -W "mp3 wav" -- "$value") ;;
        --preset) mapfile -t found < <(compgen -W "0 1 2 3 4 5 6" -- "$value") ;;
        --rate)
            mapfile -t found < <(compgen -W "8000 11025 12000 16000 22050 24000 32000 44100
                48000" -- "$value")
            ;;
        --bitrate)
            mapfile -t found < <(compgen -W "8 16 24 32 48 56 64 96 112 128 160 192 224 256
                320" -- "$value")
            ;;
        --channel-mode)
            mapfile -t found < <(compgen -W "mono stereo joint dual default" -- "$value")
            ;;
        --quality) mapfile -t found < <(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$value") ;;
        --replaygain) mapfile -t found < <(compgen -W "track album" -- "$value") ;;
        -j | --jobs | --normalize | --share | --name | --loudness | --true-peak) ;;
        -o | --output-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t found < <(compgen -d -- "$value")
            ;;
        --report | '>')
            compopt -o filenames 2>/dev/null
            mapfile -t found < <(compgen -f -- "$value")
            ;;
        *)
            if [[ -z $endOfOptions && $text == -* ]]; then
                mapfile -t found < <(compgen -W "$options" -- "$text")
            else
                compopt -o filenames 2>/dev/null
                _arvelle_batch_files "$text" "${kinds[@]}"
            fi
            ;;
    esac

    # The answers replace the shell's own word, which begins after the last = or : (a word
    # that is only such a character stands for the empty text after it).
    local own=${COMP_WORDS[COMP_CWORD]}
    [[ -z ${own//[$COMP_WORDBREAKS]/} ]] && own=''
    _arvelle_batch_dequote "$own" own
    local before=$keep$value
    [[ $before == *"$own" ]] && before=${before%"$own"} || before=''
    for i in "${!found[@]}"; do
        found[i]=$keep${found[i]}
        found[i]=${found[i]#"$before"}
    done
    COMPREPLY=("${found[@]}")
}
complete -F _arvelle_batch arvelle-batch
