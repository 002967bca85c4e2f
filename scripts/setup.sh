#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing:
# the compilers and CMake, ncursesw, libarchive, OpenSSL's libcrypto and
# GoogleTest; tmux for the terminal tests, unzip to test the kits'
# archives, zip, lha and bsdtar as the archivers whose archives the
# installer unpacks, Debian's Python with its dBASE modules as the tables'
# peers; DOSBox to run an installed kit and the kits' DOS programs;
# bubblewrap, the sandbox the kits' programs run in, and libseccomp's
# headers for its system-call filter; nasm to assemble the DOS
# self-extractor and the 32-bit system-call probe of the tests; help2man for the man pages, dpkg-dev for
# the Debian package's library dependencies; mtools, through which the
# installer reads diskette images (and the tests make them); dialog as a
# peer of the terminal benchmarks, rsync as the peer of the update
# benchmark; ansible-core, which runs the example playbook in the tests;
# minisign, whose keys and signatures signed kits use (the tests sign and
# verify with it); clang and its sanitizer runtime for the fuzzers;
# debhelper, which builds the Debian package, lintian and devscripts'
# hardening-check, which check it, and bash-completion, whose loader the
# completion's test runs.
set -e
PACKAGES="cmake make g++ pkg-config libgtest-dev libncurses-dev libarchive-dev libssl-dev \
tmux unzip zip jlha-utils libarchive-tools python3 python3-dbf python3-dbfread dosbox bubblewrap libseccomp-dev nasm \
help2man dpkg-dev mtools dialog rsync ansible-core minisign clang debhelper lintian bash-completion"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

missing_of() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
}

install_missing() {
    missing_of "$@"
    [ -z "$missing" ] && return 0
    echo "installing:$missing"
    $SUDO apt-get install -y $APT_OPTIONS $missing ||
        { $SUDO apt-get update && $SUDO apt-get install -y $APT_OPTIONS $missing; }
}

APT_OPTIONS=""
install_missing $PACKAGES
# devscripts for hardening-check alone, without the many tools it recommends.
APT_OPTIONS=--no-install-recommends
install_missing devscripts
APT_OPTIONS=""
# The sanitizer and libFuzzer runtime of the clang that is installed, of
# whichever release that is.
clang_major=$(clang -dumpversion | cut -d. -f1)
install_missing "libclang-rt-$clang_major-dev"
