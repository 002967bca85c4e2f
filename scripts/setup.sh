#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -e
PACKAGES="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libncurses-dev libarchive-dev tmux zip unzip python3 python3-dbf python3-dbfread \
clang libclang-rt-14-dev attr jlha-utils libarchive-tools"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y $missing || { $SUDO apt-get update && $SUDO apt-get install -y $missing; }
