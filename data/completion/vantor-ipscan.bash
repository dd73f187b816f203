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
        -o | --output | --settings | --history-db | --import-history | --import-devices | \
            --export-devices | \
            --notify-header | --mqtt-password-file)
            _filedir
            return
            ;;
        --interface)
            _available_interfaces -a
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'text csv json list prometheus' -- "$cur"))
            return
            ;;
        --alert-on)
            # Kinds joined by commas: the ones before the last comma stay.
            local given=""
            [[ $cur == *,* ]] && given="${cur%,*},"
            COMPREPLY=($(compgen -P "$given" -W 'new gone changed moved back' -- "${cur##*,}"))
            return
            ;;
        --on-change)
            COMPREPLY=($(compgen -c -- "$cur"))
            return
            ;;
        --watch | --notify-url | --mqtt | --site)
            return
            ;;
        -r | --range | -p | --ports | --threads | -t | --timeout | --in-flight | --port-timeout | --label | --known | --wake)
            # A target, a port list, a number or a device: nothing to offer.
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-r --range -f --targets-file --list --interface --local -p --ports
            --no-ports --format -o --output --settings --threads -t --timeout
            --in-flight --port-timeout --dead -a --alive --no-info --info --netbios-only --no-kinds -q --quiet
            --changes --no-save --history --history-db --import-history --site --sync
            --unknown-only --devices
            --label --known --import-devices --export-devices --wake
            --watch --on-change --notify-url --notify-header --mqtt --mqtt-password-file --alert-on
            -h --help -v --version' -- "$cur"))
        return
    fi
    # Targets may be host names.
    _known_hosts_real -- "$cur"
} &&
    complete -F _vantor_ipscan vantor-ipscan

# ex: filetype=sh
