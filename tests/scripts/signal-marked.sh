# shellcheck shell=bash
# Sourced by the test scripts that start processes they must stop however
# those processes ended up: a process group or a parent can be left, the
# environment stays.
#
#   signal_marked SIGNAL ENTRY...
#
# Sends SIGNAL to every process whose environment holds one of the entries
# (NAME=VALUE), but to this shell and the one that started it. Builtins only,
# so that nothing of its own is marked; a process that ends meanwhile is
# passed over, also under set -e.
signal_marked() {
    local signal=$1 dir pid variable entry
    shift
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        if [ "$pid" = "$$" ] || [ "$pid" = "$PPID" ]; then continue; fi
        while IFS= read -r -d '' variable; do
            for entry; do
                if [ "$variable" = "$entry" ]; then
                    kill "-$signal" "$pid" 2>/dev/null || true
                    break 2
                fi
            done
        done 2>/dev/null <"$dir/environ" || true
    done
}
