#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the application need.
# Quick when everything is already there.
set -euo pipefail

packages=(
    juce-modules-source juce-tools cmake ninja-build g++ pkg-config ccache clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libpng-dev libjpeg-dev
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg lame flac libfftw3-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev
    fonts-dejavu-core xvfb xauth xdotool x11-utils python3
    python3-mido midicsv
    libjack-jackd2-dev jackd2 python3-jack-client python3-numpy
    jalv lilv-utils lv2-dev
    synthv1-lv2 so-synth-lv2
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
