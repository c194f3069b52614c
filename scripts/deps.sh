#!/usr/bin/env bash
# Installs what building and testing tovu needs on a Debian machine.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build git python3 python3-yaml ca-certificates \
  libgtest-dev libgmock-dev libbenchmark-dev libexpected-dev libsimdjson-dev \
  libyaml-cpp-dev libyaml-dev libfmt-dev zlib1g-dev libzstd-dev libsnappy-dev libbrotli-dev liblz4-dev \
  libarchive-dev libssl-dev openssl \
  chromium \
  clang >/dev/null
# The browser tests drive Chromium from Node.js. Machines that already carry a Node.js build of
# their own (with its npm) keep it: Debian's npm package conflicts with those.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
