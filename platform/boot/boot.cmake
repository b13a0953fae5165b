# The bootable disk, build/dctest.img: a 1.44 MB FAT12 floppy whose reserved
# sectors hold a boot sector and a loader that runs the DOS programs on it
# without DOS. It boots from a floppy or, written to a USB stick or given to
# QEMU as an IDE disk, from a hard disk; DOS reads it as an ordinary floppy.
# Each disk also comes as a hard-disk image with a partition table
# (NAME-usb.img: an MBR and the same file system as its one FAT12
# partition), which BIOSes that refuse a stick without one boot, and as an
# El Torito CD (NAME.iso) that boots the floppy image in floppy emulation.
# DCCHECK's stick has a second partition, GOPCHECK's ESP, for UEFI PCs.
#
# The programs on it, by their add_dos_program target; the first DCTEST.COM
# among them runs when nothing is picked from the menu. One line adds one:
#   list(APPEND BOOT_IMAGE_PROGRAMS dccheck_dos)
set(BOOT_IMAGE_PROGRAMS dctest_dos)
# The first partition's start on a hard-disk image: 1 MiB, as partitioning
# tools align; the partition's boot sector is built for it.
set(BOOT_PARTITION_START 2048)

find_program(NASM nasm REQUIRED)
find_program(MCOPY mcopy REQUIRED)
find_program(SFDISK sfdisk PATHS /usr/sbin /sbin REQUIRED)
find_program(XORRISO xorriso REQUIRED)
set(BOOT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(BOOT_BINARY_DIR ${CMAKE_BINARY_DIR}/boot)
file(MAKE_DIRECTORY ${BOOT_BINARY_DIR})

# boot_nasm(OUTPUT SOURCE): flat binary; includes from the sources and from
# the binaries already made.
function(boot_nasm output source)
  add_custom_command(OUTPUT ${BOOT_BINARY_DIR}/${output}
    COMMAND ${NASM} -f bin -w+all -I${BOOT_SOURCE_DIR}/ -I${BOOT_BINARY_DIR}/
      -o ${BOOT_BINARY_DIR}/${output} ${BOOT_SOURCE_DIR}/${source}
    DEPENDS ${BOOT_SOURCE_DIR}/${source} ${BOOT_SOURCE_DIR}/layout.inc
      ${BOOT_SOURCE_DIR}/disk.inc ${ARGN}
    COMMENT "${output}")
endfunction()
boot_nasm(boot.bin boot.asm)
boot_nasm(loader.bin loader.asm ${BOOT_SOURCE_DIR}/console_copy.inc)
boot_nasm(blank.img image.asm ${BOOT_BINARY_DIR}/boot.bin ${BOOT_BINARY_DIR}/loader.bin)
boot_nasm(mbr.bin mbr.asm)
set(partition_define -DPARTITION_START=${BOOT_PARTITION_START})
add_custom_command(OUTPUT ${BOOT_BINARY_DIR}/boot-partition.bin ${BOOT_BINARY_DIR}/blank-partition.img
  COMMAND ${NASM} -f bin -w+all ${partition_define} -I${BOOT_SOURCE_DIR}/ -I${BOOT_BINARY_DIR}/
    -o ${BOOT_BINARY_DIR}/boot-partition.bin ${BOOT_SOURCE_DIR}/boot.asm
  COMMAND ${NASM} -f bin -w+all ${partition_define} -I${BOOT_SOURCE_DIR}/ -I${BOOT_BINARY_DIR}/
    -o ${BOOT_BINARY_DIR}/blank-partition.img ${BOOT_SOURCE_DIR}/image.asm
  DEPENDS ${BOOT_SOURCE_DIR}/boot.asm ${BOOT_SOURCE_DIR}/image.asm ${BOOT_SOURCE_DIR}/layout.inc
    ${BOOT_SOURCE_DIR}/disk.inc ${BOOT_BINARY_DIR}/loader.bin
  COMMENT "blank-partition.img")
add_custom_target(boot_blank DEPENDS ${BOOT_BINARY_DIR}/blank.img ${BOOT_BINARY_DIR}/blank-partition.img
  ${BOOT_BINARY_DIR}/mbr.bin)

# add_boot_image(TARGET IMAGE programs...): the blank disk with the programs
# copied on, in the order given; each an add_dos_program target or a COM file.
# With BLANK_PARTITION before the programs, the blank partition instead.
function(add_boot_image target image)
  set(blank ${BOOT_BINARY_DIR}/blank.img)
  set(programs ${ARGN})
  if(ARGV2 STREQUAL "BLANK_PARTITION")
    set(blank ${BOOT_BINARY_DIR}/blank-partition.img)
    list(REMOVE_AT programs 0)
  endif()
  set(files)
  foreach(program ${programs})
    if(TARGET ${program})
      list(APPEND files $<TARGET_FILE:${program}>)
    else()
      list(APPEND files ${program})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -DBLANK=${blank} -DIMAGE=${image}
      -DMCOPY=${MCOPY} -P ${BOOT_SOURCE_DIR}/make_image.cmake ${files}
    DEPENDS ${blank} ${BOOT_SOURCE_DIR}/make_image.cmake ${programs}
    COMMENT "${image}")
  add_custom_target(${target} ALL DEPENDS ${image})
  add_dependencies(${target} boot_blank)  # the blank disk is made in this folder
endfunction()

# add_disk_image(TARGET IMAGE TYPE=FILE...): a hard-disk image of the MBR and
# the partition images given, in order (TYPE their MBR type in hex: 01 for
# a partition of add_boot_image's BLANK_PARTITION, EF for an EFI System
# Partition); the first is active and starts at BOOT_PARTITION_START, the
# others at the next MiB after the one before. A second partition is one
# more TYPE=FILE here.
function(add_disk_image target image)
  set(files)
  foreach(partition ${ARGN})
    string(REGEX REPLACE "^[^=]*=" "" file "${partition}")
    list(APPEND files ${file})
  endforeach()
  string(REPLACE ";" "\\;" partitions "${ARGN}")
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -DMBR=${BOOT_BINARY_DIR}/mbr.bin -DIMAGE=${image} -DSFDISK=${SFDISK}
      -DFIRST_START=${BOOT_PARTITION_START} "-DPARTITIONS=${partitions}"
      -P ${BOOT_SOURCE_DIR}/make_disk.cmake
    DEPENDS ${BOOT_BINARY_DIR}/mbr.bin ${BOOT_SOURCE_DIR}/make_disk.cmake ${files}
    COMMENT "${image}")
  add_custom_target(${target} ALL DEPENDS ${image})
endfunction()

# add_cd_image(TARGET IMAGE FLOPPY): an El Torito CD that boots FLOPPY.
function(add_cd_image target image floppy)
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -DFLOPPY=${floppy} -DIMAGE=${image} -DXORRISO=${XORRISO}
      -P ${BOOT_SOURCE_DIR}/make_cd.cmake
    DEPENDS ${floppy} ${BOOT_SOURCE_DIR}/make_cd.cmake
    COMMENT "${image}")
  add_custom_target(${target} ALL DEPENDS ${image})
endfunction()

# add_boot_media(NAME programs... [ESP FILE TARGET]): build/NAME.img,
# build/NAME-usb.img and build/NAME.iso, each with the programs. With ESP,
# the stick also has FILE (TARGET's FAT image) as its second partition, an
# EFI System Partition, so that UEFI firmware boots the same stick.
function(add_boot_media name)
  cmake_parse_arguments(PARSE_ARGV 1 media "" "" "ESP")
  set(programs ${media_UNPARSED_ARGUMENTS})
  add_boot_image(${name}_image ${CMAKE_BINARY_DIR}/${name}.img ${programs})
  set(partition ${BOOT_BINARY_DIR}/${name}-partition.img)
  add_boot_image(${name}_partition ${partition} BLANK_PARTITION ${programs})
  set(partitions 01=${partition})
  if(media_ESP)
    list(GET media_ESP 0 esp)
    list(APPEND partitions EF=${esp})
  endif()
  add_disk_image(${name}_usb_image ${CMAKE_BINARY_DIR}/${name}-usb.img ${partitions})
  add_dependencies(${name}_usb_image ${name}_partition)
  if(media_ESP)
    list(GET media_ESP 1 esp_target)
    add_dependencies(${name}_usb_image ${esp_target})
  endif()
  add_cd_image(${name}_cd_image ${CMAKE_BINARY_DIR}/${name}.iso ${CMAKE_BINARY_DIR}/${name}.img)
  add_dependencies(${name}_cd_image ${name}_image)
  if(NOT name STREQUAL "dctest")  # the blank disks are made once, by the main disk's target
    add_dependencies(${name}_image dctest_image)
    add_dependencies(${name}_partition dctest_image)
  endif()
endfunction()
add_boot_media(dctest ${BOOT_IMAGE_PROGRAMS})
add_custom_target(boot_image)  # the name other folders wait on
add_dependencies(boot_image dctest_image)
# PROBE.COM on a disk of its own, build/probe.img, so that a machine's mode
# table can be read without a menu in the way. The blank disk is made once,
# by the main disk's target, not twice at once.
add_boot_media(probe probe_dos)
# DCCHECK.COM alone on build/dccheck.img, so that it runs at once; a
# DCCHECK.ARG copied beside it gives its command line. Its stick is the one
# for both worlds: DCCHECK on a BIOS PC, GOPCHECK from the ESP beside it on
# a UEFI one.
if(TARGET gopcheck_esp)
  add_boot_media(dccheck dccheck_dos ESP ${GOPCHECK_ESP} gopcheck_esp)
else()
  add_boot_media(dccheck dccheck_dos)
endif()
# DISPLAY.COM alone on build/display.img; a DISPLAY.ARG beside it gives its modes.
add_boot_media(display display_dos)
