_kxstatus()
{
    local cur prev words cword split
    _kx_words || return
    COMPREPLY=()

    local program=$1 ini='' command='' i w
    for ((i = 1; i < cword; i++)); do
        w=${words[i]}
        case $w in
        --ini)
            _kx_dequote "${words[i + 1]}"
            ini=$_kx_text
            ((i++))
            ;;
        --ini=*)
            _kx_dequote "${w#--ini=}"
            ini=$_kx_text
            ;;
        --db | --parallel | --user | --timeout | --interval | --ignore) ((i++)) ;;
        -*) ;;
        *) [[ -z $command ]] && command=$w ;;
        esac
    done
    [[ $ini == '~/'* ]] && ini=$HOME/${ini#'~/'}

    case $prev in
    --ini)
        _kx_files "$cur"
        return
        ;;
    --db)
        # Entry numbers and display texts, each ended by a NUL byte.
        local -a entries=()
        local -a args=(--complete-entries)
        [[ -n $ini ]] && args=(--ini "$ini" --complete-entries)
        mapfile -d '' -t entries < <(command "$program" "${args[@]}" 2>/dev/null)
        _kx_offer "$cur" "${entries[@]}"
        return
        ;;
    --parallel)
        _kx_offer "$cur" 1 2 4 8 16 32 64
        return
        ;;
    --user | --timeout | --interval | --ignore)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local -a options=(--ini --db --all --parallel --json --help)
        case $command in
        set) options+=(--user --yes --dry-run) ;;
        wait) options+=(--timeout --interval --ignore) ;;
        esac
        _kx_offer "$cur" "${options[@]}"
        return
    fi
    case $command in
    '') _kx_offer "$cur" status set sessions wait check help ;;
    set)
        # The status once, after "set".
        local given=0
        for ((i = 1; i < cword; i++)); do
            [[ ${words[i]} == @(normal|demand|terminate|demand-except|terminate-except) ]] && given=1
        done
        ((given)) || _kx_offer "$cur" normal demand terminate demand-except terminate-except
        ;;
    help)
        [[ $prev == help ]] && _kx_offer "$cur" status set sessions wait check
        ;;
    esac
}
complete -F _kxstatus kxstatus
