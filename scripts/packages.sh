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
# ALSA's headers: its own messages kept off standard error.
BUILD_PACKAGES+=(libasound2-dev)
# The DOS zip and floppy image.
BUILD_PACKAGES+=(zip)
# What the window needs at run time besides: its text screen's console font.
RUN_PACKAGES=(console-setup-linux)
# What the tests take besides.
TEST_PACKAGES=(googletest libgtest-dev python3 dosbox xvfb xdotool x11-apps console-setup-linux)
# The .deb (dpkg-shlibdeps), its man page, the zip's contents.
TEST_PACKAGES+=(dpkg-dev man-db unzip)
# The .deb's copyright file, read by Debian's parser of the format.
TEST_PACKAGES+=(python3-debian)
# The boot disk: its boot sector and loader, and the FAT12 floppy it lives on.
BUILD_PACKAGES+=(nasm mtools)
# The boot disks as a partitioned stick (sfdisk) and as a CD.
BUILD_PACKAGES+=(fdisk xorriso)
# The boot disk in QEMU on its VESA BIOSes.
TEST_PACKAGES+=(qemu-system-x86 seabios vgabios)
# GOPCHECK.EFI (x86-64 and IA32) and its FAT image.
BUILD_PACKAGES+=(gnu-efi dosfstools)
# GOPCHECK on the UEFI firmware of QEMU's 64-bit and 32-bit PCs.
TEST_PACKAGES+=(ovmf ovmf-ia32)
# The benchmark and the instruction count.
TEST_PACKAGES+=(libbenchmark-dev libpixman-1-dev python3-unicorn valgrind)
# The fuzz targets: clang with libFuzzer's runtime.
TEST_PACKAGES+=(clang libclang-rt-14-dev)
# DCCHECK.COM in Bochs, on the X display of an Xvfb.
TEST_PACKAGES+=(bochs bochsbios bochs-x)
# The conformance runner: its thumbnails, its CI templates read back, and
# LAVA's lava-run for its jobs (label lava).
TEST_PACKAGES+=(python3-pil python3-yaml lava-dispatcher)
# The x86 LAVA job: lava-run checks for a TFTP server (its in.tftpd) before a TFTP deploy.
TEST_PACKAGES+=(tftpd-hpa)
# The runner's JUnit checked against the schema CI servers read (xmllint).
TEST_PACKAGES+=(libxml2-utils)
# conform site's pages, loaded and taken in headless Chromium.
TEST_PACKAGES+=(chromium)

# Configures and builds everything, tests included, in build/ (BUILD_DIR
# overrides; JOBS sets how many jobs run side by side).
build_dctest() {
    local dir="${BUILD_DIR:-build}"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null &&
        cmake --build "$dir" -j "${JOBS:-$(nproc)}"
}

# Builds only the program, showing its progress on standard error. A new
# build folder is configured without the tests, which need more packages;
# one that has them keeps them.
build_program() {
    local dir="${BUILD_DIR:-build}"
    local testing=()
    [ -f "$dir/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null &&
        cmake --build "$dir" --target dctest -j "$(nproc)" >&2
}
