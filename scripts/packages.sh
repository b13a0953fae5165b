# Installs the Debian packages given, if any is missing. As root it installs
# them; otherwise it prints the apt-get line to run and exits.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "dctest needs these Debian packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the program takes.
BUILD_PACKAGES=(cmake make g++ g++-multilib pkg-config libpng-dev libsdl2-dev zlib1g-dev)
# The boot disk: its boot sector and loader, and the FAT12 floppy it lives on.
BUILD_PACKAGES+=(nasm mtools)
# What the tests take besides.
TEST_PACKAGES=(googletest libgtest-dev python3 dosbox xvfb xdotool x11-apps console-setup-linux)
# The boot disk in QEMU on its VESA BIOSes.
TEST_PACKAGES+=(qemu-system-x86 seabios vgabios)

# Configures and builds in build/ (BUILD_DIR overrides).
build_dctest() {
    local dir="${BUILD_DIR:-build}"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
