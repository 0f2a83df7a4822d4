#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
set -e
PKGS="cmake g++ make pkg-config libncurses-dev libzip-dev libdeflate-dev zlib1g-dev libbz2-dev \
libgtest-dev libgmock-dev libbenchmark-dev tmux unzip zip dosbox lintian python3 ncurses-term time \
bubblewrap nasm"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
else
    echo "These packages are missing; install them with:"
    echo "  sudo apt-get install$missing"
    exit 1
fi
