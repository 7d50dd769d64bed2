# shellcheck shell=bash
# Sourced by the test scripts that start processes they must stop however
# those processes ended up: a process group or a parent can be left, the
# environment stays.
#
#   has_mark PID ENTRY...
#   signal_marked SIGNAL ENTRY...
#
# has_mark is true where the process's environment holds one of the entries
# (NAME=VALUE). signal_marked sends SIGNAL to every such process, but to this
# shell and the one that started it. Builtins only, so that nothing of their
# own is marked; a process that ends meanwhile is passed over, also under set -e.
has_mark() {
    local pid=$1 variable entry
    shift
    while IFS= read -r -d '' variable; do
        for entry; do
            if [ "$variable" = "$entry" ]; then return 0; fi
        done
    done 2>/dev/null <"/proc/$pid/environ" || true
    return 1
}

signal_marked() {
    local signal=$1 dir pid
    shift
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        if [ "$pid" = "$$" ] || [ "$pid" = "$PPID" ]; then continue; fi
        if has_mark "$pid" "$@"; then kill "-$signal" "$pid" 2>/dev/null || true; fi
    done
}
