# Shared by the README's commands: package installation and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KVO_BUILD_DIR:-$ROOT/build}"

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev qt6-translations-l10n
    firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
    libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
    libxlsxwriter-dev libzip-dev libfreexl-dev libzint-dev
    xvfb xauth xdotool poppler-utils zbar-tools
    cups printer-driver-cups-pdf libcups2-dev
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        # the server package asks for an administrator password; keep the generated one
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

build() {
    local jobs
    jobs="$(nproc)"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${KVO_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
    cmake --build "$BUILD" -j "$jobs"
}
