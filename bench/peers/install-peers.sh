#!/usr/bin/env bash
# Installs the viewers the whole-process benchmark compares against, from Debian's packages.
# Not part of building or testing; run once before bench/peers/run_peers.py.
set -euo pipefail
PACKAGES=(gpicview feh nsxiv xvfb)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
