#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the fuzz targets (libFuzzer) and the sanitizers' symbolizer
  clang libclang-rt-14-dev llvm
  # libraries the code links
  libsqlite3-dev sqlite3 uuid-dev libcurl4-openssl-dev zlib1g-dev libminizip-dev
  libsndfile1-dev libsamplerate0-dev libmuparser-dev libtag1-dev libmad0-dev libmagic-dev
  libmp3lame-dev portaudio19-dev libasound2-dev libjack-jackd2-dev libpugixml-dev rapidjson-dev libssl-dev
  libspeex-dev libspeexdsp-dev libogg-dev libopus-dev libcjson-dev libsvm-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev libcpp-httplib-dev libgstreamer1.0-dev
  libgl-dev libx11-dev libxtst-dev libgl1-mesa-dri libglx-mesa0
  default-jdk-headless
  # programs the code or the tests run
  ffmpeg samplerate-programs sox espeak-ng opus-tools oggz-tools speex zip unzip openssl curl jq
  lame mpg123 libsvm-tools
  xvfb xauth x11-utils imagemagick python3 python3-numpy python3-threadpoolctl gstreamer1.0-plugins-good
  # the web views' media: sound output through ALSA, the text-track encoder and video sink WebKit asks for
  gstreamer1.0-alsa gstreamer1.0-plugins-bad
  # Chinese texts (every error text of the client is Chinese)
  fonts-wqy-zenhei
  # the Debian package: its build (dpkg-shlibdeps) and its check
  dpkg-dev lintian
  # the desktop entry's check (desktop-file-validate, its start by gio) and its AppStream data's
  desktop-file-utils libglib2.0-bin appstream
  sphinxbase-utils pocketsphinx pocketsphinx-en-us libxml2-utils sptk faketime
  # the locale sources and character maps the decimal-comma tests compile with localedef
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
