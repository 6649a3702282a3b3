# The helpers shared by the completions of kxstatus and kxdbini (the build
# puts them at the head of each tool's file).
#
# Candidates may come from the catalogue, whose texts are anyone's who could
# write DB.ini: blanks, quotes, $(...), backticks, globs, control
# characters. Each candidate is offered as the literal text it is, quoted
# for the place it goes on the line; nothing of it is ever expanded or
# evaluated (no compgen -W, no eval).

# The word as typed, without its quoting: sets _kx_text to its text and
# _kx_quote to the quote left open at its end (' or ", or empty).
_kx_dequote()
{
    local word=$1 out='' quote='' c next i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
        elif [[ $quote == '"' ]]; then
            next=${word:i+1:1}
            if [[ $c == '"' ]]; then
                quote=''
            elif [[ $c == '\' && -n $next && $next == [\"\\\$\`] ]]; then
                out+=$next
                ((i++))
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            ((i++))
            out+=${word:i:1}
        else
            out+=$c
        fi
    done
    _kx_text=$out
    _kx_quote=$quote
}

# TEXT as it is typed after an open QUOTE (' or "), or bare: sets _kx_quoted.
# Within a quote the candidate closes it itself: readline adds a closing
# quote only when the line does not already end with that character, which
# an escaped quote at the end would fool.
_kx_quote_for()
{
    local text=$1 quote=$2
    case $quote in
    "'")
        # Ends the quote, an escaped ', and opens it again.
        _kx_quoted=${text//\'/\'\\\'\'}\'
        ;;
    '"')
        text=${text//\\/\\\\}
        text=${text//\"/\\\"}
        text=${text//\$/\\\$}
        text=${text//\`/\\\`}
        # "!" would be history expansion even here: outside the quotes.
        _kx_quoted=${text//!/\"\\!\"}\"
        ;;
    *)
        printf -v _kx_quoted '%q' "$text"
        ;;
    esac
}

# Offers every candidate (the arguments after CUR) that begins with the text
# of CUR, quoted as CUR is; appends to COMPREPLY.
_kx_offer()
{
    local cur=$1 candidate prefix='' i c
    shift
    _kx_dequote "$cur"
    local text=$_kx_text quote=$_kx_quote
    # Readline replaces only what follows the last word break (":" or "=")
    # outside quotes; the candidates lose what stands before it.
    if [[ -z $quote ]]; then
        for ((i = ${#cur} - 1; i >= 0; i--)); do
            c=${cur:i:1}
            if [[ ($c == ':' || $c == '=') && $COMP_WORDBREAKS == *"$c"* && ${cur:i-1:1} != '\' ]]; then
                prefix=${cur:0:i+1}
                break
            fi
        done
    fi
    for candidate in "$@"; do
        [[ $candidate == "$text"* ]] || continue
        _kx_quote_for "$candidate" "$quote"
        if [[ -n $prefix && $_kx_quoted == "$prefix"* ]]; then
            _kx_quoted=${_kx_quoted#"$prefix"}
        fi
        COMPREPLY+=("$_kx_quoted")
    done
}

# The current word and the one before it, with "--opt=value" split and the
# words that the line's ":" and "=" would cut put back together: sets cur,
# prev, words and cword. bash-completion does it when it loaded this file.
_kx_words()
{
    if declare -F _init_completion >/dev/null; then
        _init_completion -s -n : || return 1
        return 0
    fi
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    return 0
}

# File names for an option's value.
_kx_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local f
        while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -f -- "$1")
    fi
}
