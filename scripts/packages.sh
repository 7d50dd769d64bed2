# shellcheck shell=bash
# Sourced by scripts/setup, scripts/test, scripts/sanitize, scripts/bench,
# scripts/tidy and scripts/check-format: the Debian 12 packages each of them
# needs, and the one way they are installed.
# shellcheck disable=SC2034  # the lists are read by the scripts that source this

# Building and running tarvo.
build_packages=(
    build-essential
    cmake
    ninja-build
    pkg-config
    libcli11-dev
    libcurl4-openssl-dev
    nlohmann-json3-dev
    libtomlplusplus-dev
    libgrpc++-dev
    libprotobuf-dev
    protobuf-compiler
    protobuf-compiler-grpc
    libssl-dev
    libfmt-dev
    # Archives of the projects `sim publish` uploads (loaded when the first is made).
    libarchive-dev
    # The interpreter of the simulator projects `tarvo sim new` writes.
    python3-grpcio
    python3-protobuf
)

# Building the test suites and their fake peers (the benchmarks' whole-process
# tools use those fakes too).
test_build_packages=(
    libgtest-dev
    libgmock-dev
    libcpp-httplib-dev
)

# Running the tests: the Python reference simulator, private network
# namespaces, and a real container engine and registry started on loopback.
# uidmap and slirp4netns let a user other than root run that engine, and
# uidmap gives such a user's unit tests other users (tests/e2e/netns);
# docker-compose reads the compute node's compose file as `compute connect`
# runs it, behind the docker command of docker.io (its daemon stays off: the
# tests talk to their own engine).
test_packages=(
    "${test_build_packages[@]}"
    python3-grpcio
    python3-protobuf
    iproute2
    util-linux
    curl
    podman
    runc
    docker-registry
    busybox-static
    # The historian's broker and sink images are built from these.
    mosquitto
    mosquitto-clients
    uidmap
    slirp4netns
    docker-compose
    docker.io
)

# Building and running the benchmarks and their whole-process timings.
bench_packages=(
    "${test_build_packages[@]}"
    libbenchmark-dev
    iproute2
    util-linux
    curl
    hyperfine
    time
    jq
)

# The checks before a change goes in: run-clang-tidy comes with clang-tidy;
# the format check reads the list of files from git.
tidy_packages=(clang-tidy)
format_packages=(clang-format git)

# Where the install puts its temporary service policy, and where a running
# systemd keeps its state; variables so that the set-up test can point them
# at folders of its own.
policy_rc_file=${policy_rc_file:-/usr/sbin/policy-rc.d}
systemd_run_dir=${systemd_run_dir:-/run/systemd/system}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

enabled_units() {
    systemctl list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null | awk '{ print $1 }' | LC_ALL=C sort
}

# install_packages PACKAGE...: installs those not installed yet. No service of
# theirs may start or stay enabled: a test machine must not be left serving,
# say, a registry open to the network on every address. Every step checks its
# own status, as a caller's `||` would switch errexit off in here.
install_packages() (
    mapfile -t missing < <(
        dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null |
            awk '$NF == "installed" { print $1 }' | LC_ALL=C sort -u |
            LC_ALL=C comm -13 - <(printf '%s\n' "$@" | LC_ALL=C sort -u)
    )
    ((${#missing[@]})) || exit 0
    echo "Installing: ${missing[*]}"

    # Debian's maintainer scripts ask this policy before they start a service;
    # 101 means "not now". A policy already in place is set aside and put back.
    # One set aside by a run that was killed is the original: it stays.
    saved=$policy_rc_file.tarvo-saved
    if [ -e "$policy_rc_file" ] && [ ! -e "$saved" ]; then
        as_root mv "$policy_rc_file" "$saved" || exit
    fi
    # shellcheck disable=SC2317  # run by the trap below
    restore_policy() {
        if [ -e "$saved" ]; then as_root mv -f "$saved" "$policy_rc_file"; else as_root rm -f "$policy_rc_file"; fi
    }
    trap restore_policy EXIT
    printf '#!/bin/sh\n# Set by tarvo'"'"'s scripts while they install packages.\nexit 101\n' |
        as_root tee "$policy_rc_file" >/dev/null && as_root chmod 755 "$policy_rc_file" || exit

    # What was enabled before, so that only what this install enabled is undone.
    track_units=false
    if command -v systemctl >/dev/null && before=$(enabled_units); then track_units=true; fi

    # Through env, as sudo would drop an exported variable.
    as_root apt-get update -qq || exit
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || exit

    # Units this install enabled (the registry's, podman's, docker.io's,
    # containerd's, mosquitto's) are disabled again, and stopped where
    # systemd runs.
    $track_units || exit 0
    after=$(enabled_units) || {
        echo "cannot list the enabled services to disable what these packages enabled" >&2
        exit 1
    }
    mapfile -t enabled < <(LC_ALL=C comm -13 <(echo "$before") <(echo "$after") | grep .)
    ((${#enabled[@]})) || exit 0
    if [ -d "$systemd_run_dir" ]; then
        echo "Disabling the services these packages enabled: ${enabled[*]}"
        as_root systemctl disable --now --quiet "${enabled[@]}"
    else
        as_root systemctl disable --quiet "${enabled[@]}" >/dev/null 2>&1 || true
    fi
)
