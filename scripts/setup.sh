#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd dpkg --add-architecture i386
  added_arch=1
fi
for p in cmake make g++ g++-multilib googletest libbenchmark-dev libbenchmark-dev:i386 zlib1g-dev:i386 python3 \
         g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ] || [ -n "${added_arch:-}" ]; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${need[*]:-(none, new architecture)}"
  $sudo_cmd apt-get update -qq
  [ ${#need[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi
exit 0
