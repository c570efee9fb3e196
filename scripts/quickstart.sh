#!/bin/sh
# Sets up, builds and runs the project.
#
#   sh scripts/quickstart.sh run [liftpar arguments]   build (Release) and run liftpar
#   sh scripts/quickstart.sh test                      build and run every test: in the
#                                                      Release build (once more with the
#                                                      portable evaluation code), under
#                                                      ASan/UBSan and under ThreadSanitizer
#
# Missing build packages are installed with apt-get (as root, or through sudo).
set -eu

cd "$(dirname "$0")/.."

packages="g++ cmake ninja-build libtbb-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev openmpi-bin libopenmpi-dev libhwy-dev"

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
    install_missing
    build release
    ctest --preset release
    LIFT_EVAL_PORTABLE=1 ctest --preset release  # the portable evaluation code, as without vectors
    build sanitize
    ctest --preset sanitize
    cmake -DPREFIX="$PWD/build/tbb-tsan" -P cmake/tbb_tsan.cmake
    build tsan
    ctest --preset tsan
    ;;
*)
    echo "usage: sh scripts/quickstart.sh run [liftpar arguments] | test" >&2
    exit 2
    ;;
esac
