# bash completion for vantor-ipscan                          -*- shell-script -*-

_vantor_ipscan() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        -f | --targets-file)
            # "-" reads the targets from standard input.
            _filedir
            [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
        --list)
            _filedir lst
            return
            ;;
        -o | --output | --settings | --history-db)
            _filedir
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'text csv json list' -- "$cur"))
            return
            ;;
        -r | --range | -p | --ports | --threads | -t | --timeout | --in-flight | --port-timeout)
            # A target, a port list or a number: nothing to offer.
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-r --range -f --targets-file --list -p --ports
            --no-ports --format -o --output --settings --threads -t --timeout
            --in-flight --port-timeout --dead -a --alive --no-info --info --netbios-only -q --quiet
            --changes --no-save --history --history-db
            -h --help -v --version' -- "$cur"))
        return
    fi
    # Targets may be host names.
    _known_hosts_real -- "$cur"
} &&
    complete -F _vantor_ipscan vantor-ipscan

# ex: filetype=sh
