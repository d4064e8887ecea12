#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds Vantrel.vst3 (Release),
# installs it into ~/.vst3 and refreshes the factory content in
# ~/Kelvane/PluginData/Kelvane/VantrelData/. (The bundle carries that content and the
# plug-in writes whatever is missing there on every start; this also replaces factory
# files that changed and removes retired ones.)
set -euo pipefail
cd "$(dirname "$0")"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

packages=(build-essential cmake pkg-config git ccache
          juce-modules-source juce-tools
          libgtest-dev zlib1g-dev
          clang libclang-rt-14-dev
          xvfb xauth xdotool libx11-dev libxrandr-dev
          avldrums.lv2-soundfont)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" > /dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Vantrel.vst3"
cp -r build/Vantrel_artefacts/Release/VST3/Vantrel.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Vantrel.vst3"

# Factory patterns, presets, mappings and the manual (written by the build into
# build/factory-content/) go into the plug-in data folder; older factory files (those
# .factory-files names) are replaced, the user data folder is left alone.
build/tools/vantrel_factory_content --install build/factory-content
