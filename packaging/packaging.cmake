# What "cmake --install" puts where, and the Debian package CPack makes of it
# ("cpack -G DEB" in the build folder, or the "package" target).
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/dos_distribution.cmake)

# The man page with the project's version, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/docs/dctest.1 ${CMAKE_BINARY_DIR}/dctest.1 @ONLY)
set(MAN_PAGE ${CMAKE_BINARY_DIR}/dctest.1.gz)
add_custom_command(OUTPUT ${MAN_PAGE}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/dctest.1 > ${MAN_PAGE}
  DEPENDS ${CMAKE_BINARY_DIR}/dctest.1
  COMMENT "dctest.1.gz")
add_custom_target(man_page ALL DEPENDS ${MAN_PAGE})

install(TARGETS dctest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Each boot disk as a floppy, a partitioned stick (NAME-usb.img) and a CD.
set(BOOT_MEDIA)
foreach(disk dctest dccheck display probe)
  list(APPEND BOOT_MEDIA ${CMAKE_BINARY_DIR}/${disk}.img ${CMAKE_BINARY_DIR}/${disk}-usb.img
    ${CMAKE_BINARY_DIR}/${disk}.iso)
endforeach()
install(FILES ${DOS_DISTRIBUTION_FILES} ${DOS_FLOPPY} ${BOOT_MEDIA}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dctest)
# GOPCHECK for UEFI PCs, and its FAT image (where the g++ build made them).
if(TARGET gopcheck_esp)
  install(FILES ${CMAKE_BINARY_DIR}/GOPCHECK.EFI ${CMAKE_BINARY_DIR}/GOPCHECK-IA32.EFI
    ${CMAKE_BINARY_DIR}/gopcheck-esp.img DESTINATION ${CMAKE_INSTALL_DATADIR}/dctest)
endif()
install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The conformance runner, dctest-conform: its Python package with the
# emulator drivers it shares with the tests, and DOSBox's block compare.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/dctest-conform DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/conform DESTINATION lib/dctest/conform)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scripts/conform_lib DESTINATION lib/dctest/conform
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/tests/emulators/qemu.py ${CMAKE_SOURCE_DIR}/tests/emulators/bochs.py
  ${CMAKE_SOURCE_DIR}/tests/emulators/ovmf.py
  ${CMAKE_SOURCE_DIR}/tests/dosbox/dosbox_machine.py DESTINATION lib/dctest/conform/conform_lib/drivers)
if(TARGET capture_compare)
  install(TARGETS capture_compare RUNTIME DESTINATION lib/dctest)
endif()

# The copyright file in Debian's machine-readable format, its year, holder
# and licence text taken from LICENSE: "Copyright (c) YEAR HOLDER", then the
# text after the blank line that follows.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*)" found "${license}")
if(NOT found)
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) YEAR HOLDER\" line followed by the licence text")
endif()
set(COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${LICENSE_TEXT}")  # a blank line is " ."
string(REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

# The README with the pages and pictures it links to.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB DOC_PAGES ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/gallery ${CMAKE_SOURCE_DIR}/docs/ci DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dctest)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the dctest developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test program for VESA direct-colour video modes")
set(CPACK_PACKAGE_DESCRIPTION
  "dctest draws three fixed test images in a 15-, 16- or 24-bit VESA mode.
DCTEST.COM runs on DOS; dctest runs the same program on a virtual PC
with a simulated VBE BIOS, in a window or headless with PNG snapshots,
and compares captures of a real screen with the reference images.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries from dpkg-shlibdeps (SDL2, libpng, zlib ...); the window's
# text screen reads its font from the console font package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-setup-linux, python3")
# dctest-conform: the emulators it drives, their tools, its thumbnails and
# LAVA jobs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "qemu-system-x86, seabios, vgabios, mtools, python3-pil, dosbox, xvfb, xdotool, x11-apps, bochs, bochsbios, bochs-x")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-yaml, lava-dispatcher")
include(CPack)
