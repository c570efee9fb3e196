#!/bin/sh
# Sets up, builds and runs the project.
#
#   sh scripts/quickstart.sh run [liftpar arguments]   build (Release) and run liftpar
#   sh scripts/quickstart.sh test                      check the sources' format, build and
#                                                      run every test: in the
#                                                      Release build (once more with the
#                                                      portable evaluation code), under
#                                                      ASan/UBSan and under ThreadSanitizer
#                                                      (on a oneTBB built from Debian's
#                                                      source, cmake/tbb_tsan.cmake)
#   sh scripts/quickstart.sh bench [bench.py options]  build (Release) and run the scaling
#                                                      study of liftseq, liftpar and the FLINT
#                                                      peer into build/study (about ten
#                                                      minutes on 15 cores); the options
#                                                      (--workers, --reps, --out, --problem ...)
#                                                      change the default study
#
# Missing packages are installed with apt-get (as root, or through sudo).
set -eu

cd "$(dirname "$0")/.."

# What every build needs (Open MPI for liftmpi, Highway for the vector code).
packages="g++ cmake ninja-build libtbb-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev openmpi-bin libopenmpi-dev libhwy-dev"
# The FLINT peer (bench/flint_lift) and the harness (scripts/bench.py): run by bench, tested by test.
harness_packages="libflint-dev python3-matplotlib"
# The oneTBB of the tsan preset (cmake/tbb_tsan.cmake): dpkg-source unpacks Debian's source.
tsan_packages="dpkg-dev"
# The format check of test (scripts/check_format.sh): the clang-format the style is pinned to.
format_packages="clang-format-14"
# liftmpi's test across hosts made of network namespaces (scripts/netns_hosts.sh): ip, and vde2's
# hub and wirefilter for delayed links (this kernel kind has no netem).
netns_packages="iproute2 vde-switch vde-wirefilter"

# The default study of bench: the problems, the rest at bench.py's defaults (workers 1, 2, 4,
# ... up to the hardware threads, three repetitions); FLINT takes most of its time and, on
# 9 7 8000 8000, 4.7 GB.
study="--problem 6 6 300 300 --problem 12 5 1000 1000 --problem 4 20 2000 2000 --problem 16 3 2000 2000 --problem 9 7 5000 5000 --problem 9 7 8000 8000"

install_missing() {
    missing=""
    for pkg in $packages; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    echo "quickstart: installing$missing"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=""
    elif command -v sudo >/dev/null 2>&1; then
        sudo="sudo"
    else
        echo "quickstart: missing packages:$missing; install them as root" >&2
        exit 1
    fi
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}

# A Python 3 that has matplotlib: Debian's, where python3-matplotlib installs it, ahead of
# another python3 on the PATH.
harness_python() {
    for py in /usr/bin/python3 python3; do
        if command -v "$py" >/dev/null 2>&1 && "$py" -c "import matplotlib" 2>/dev/null; then
            echo "$py"
            return 0
        fi
    done
    echo "quickstart: no Python 3 with matplotlib; install python3-matplotlib" >&2
    exit 1
}

build() {
    cmake --preset "$1"
    cmake --build --preset "$1"
}

mode="${1:-}"
[ $# -gt 0 ] && shift
case "$mode" in
run)
    install_missing
    build release
    exec build/release/bin/liftpar "$@"
    ;;
test)
    packages="$packages $harness_packages $tsan_packages $format_packages $netns_packages"
    install_missing
    sh scripts/check_format.sh
    build release
    ctest --preset release
    ctest --preset portable  # the release build again on the portable code (LIFT_EVAL_PORTABLE=1)
    build sanitize
    ctest --preset sanitize
    cmake -DPREFIX="$PWD/build/tbb-tsan" -P cmake/tbb_tsan.cmake
    build tsan
    ctest --preset tsan
    ;;
bench)
    packages="$packages $harness_packages"
    install_missing
    build release
    python=$(harness_python)
    # The default problems unless the options name their own (the output: build/study).
    case " $* " in
    *" --problem "*) ;;
    *)
        # shellcheck disable=SC2086
        set -- $study "$@"
        ;;
    esac
    exec "$python" scripts/bench.py "$@"
    ;;
*)
    echo "usage: sh scripts/quickstart.sh run [liftpar arguments] | test | bench [bench.py options]" >&2
    exit 2
    ;;
esac
