#!/usr/bin/env bash
# Builds the Debian packages build/tessaro_<version>_<arch>.deb (the service) and
# build/tessaro-tray_<version>_<arch>.deb (window and tray icon): a Release build of the programs
# (only those the package holds) in build/, then cpack. Install it with
#   sudo apt-get install ./build/tessaro_<version>_<arch>.deb
# then set DATEN in /etc/tessaro/Tessaro.conf and: sudo systemctl start tessaro
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build -j"$(nproc)" --target agendo launcher launcher-tray pdxtool tessaro-settings
rm -f build/tessaro_*.deb build/tessaro-tray_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/tessaro_*.deb build/tessaro-tray_*.deb
