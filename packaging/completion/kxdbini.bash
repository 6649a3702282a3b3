_kxdbini()
{
    local cur prev words cword split
    _kx_words || return
    COMPREPLY=()

    local program=$1 command=${words[1]} i line current=''
    # The commands and their options as the tool's own help names them.
    local -a commands=()
    local -A optionsOf=()
    while IFS= read -r line; do
        if [[ $line =~ ^\ \ kxdbini\ ([a-z-]+)(.*)$ ]]; then
            current=${BASH_REMATCH[1]}
            commands+=("$current")
            optionsOf[$current]+=" ${BASH_REMATCH[2]}"
        elif [[ -n $current && $line == '    '* ]]; then
            optionsOf[$current]+=" $line"
        else
            current=''
        fi
    done < <(command "$program" --help 2>/dev/null)

    if ((cword == 1)); then
        _kx_offer "$cur" "${commands[@]}" --help
        return
    fi
    local -a options=()
    local rest=${optionsOf[$command]}
    while [[ $rest =~ (--[a-z-]+)(.*)$ ]]; do
        options+=("${BASH_REMATCH[1]}")
        rest=${BASH_REMATCH[2]}
    done
    case $prev in
    --host | --name | --postfix | --alias | --login | --password | --cert-host) return ;;
    --encrypt)
        _kx_offer "$cur" request require
        return
        ;;
    --ca-file)
        _kx_files "$cur"
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        _kx_offer "$cur" "${options[@]}"
        return
    fi
    case $command in
    scramble | unscramble) return ;;
    esac
    if ((cword == 2)); then
        _kx_files "$cur"
        return
    fi
    if [[ $command == default || $command == set ]] && ((cword == 3)); then
        # The entry numbers the file lists.
        _kx_dequote "${words[2]}"
        local file=$_kx_text
        [[ $file == '~/'* ]] && file=$HOME/${file#'~/'}
        local -a numbers=()
        while IFS=$'\t' read -r line _; do
            [[ $line =~ ^[0-9]+$ ]] && numbers+=("$line")
        done < <(command "$program" list "$file" 2>/dev/null)
        _kx_offer "$cur" "${numbers[@]}"
    fi
}
complete -F _kxdbini kxdbini
