# The bootable disk, build/dctest.img: a 1.44 MB FAT12 floppy whose reserved
# sectors hold a boot sector and a loader that runs the DOS programs on it
# without DOS. It boots from a floppy or, written to a USB stick or given to
# QEMU as an IDE disk, from a hard disk; DOS reads it as an ordinary floppy.
#
# The programs on it, by their add_dos_program target; the first DCTEST.COM
# among them runs when nothing is picked from the menu. One line adds one:
#   list(APPEND BOOT_IMAGE_PROGRAMS dccheck_dos)
set(BOOT_IMAGE_PROGRAMS dctest_dos)

find_program(NASM nasm REQUIRED)
find_program(MCOPY mcopy REQUIRED)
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
boot_nasm(loader.bin loader.asm)
boot_nasm(blank.img image.asm ${BOOT_BINARY_DIR}/boot.bin ${BOOT_BINARY_DIR}/loader.bin)
add_custom_target(boot_blank DEPENDS ${BOOT_BINARY_DIR}/blank.img)

# add_boot_image(TARGET IMAGE programs...): the blank disk with the programs
# copied on, in the order given; each an add_dos_program target or a COM file.
function(add_boot_image target image)
  set(files)
  foreach(program ${ARGN})
    if(TARGET ${program})
      list(APPEND files $<TARGET_FILE:${program}>)
    else()
      list(APPEND files ${program})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -DBLANK=${BOOT_BINARY_DIR}/blank.img -DIMAGE=${image}
      -DMCOPY=${MCOPY} -P ${BOOT_SOURCE_DIR}/make_image.cmake ${files}
    DEPENDS ${BOOT_BINARY_DIR}/blank.img ${BOOT_SOURCE_DIR}/make_image.cmake ${ARGN}
    COMMENT "${image}")
  add_custom_target(${target} ALL DEPENDS ${image})
  add_dependencies(${target} boot_blank)  # the blank disk is made in this folder
endfunction()
add_boot_image(boot_image ${CMAKE_BINARY_DIR}/dctest.img ${BOOT_IMAGE_PROGRAMS})
# PROBE.COM on a disk of its own, build/probe.img, so that a machine's mode
# table can be read without a menu in the way. The blank disk is made once,
# by the main disk's target, not twice at once.
add_boot_image(probe_image ${CMAKE_BINARY_DIR}/probe.img probe_dos)
add_dependencies(probe_image boot_image)
# DCCHECK.COM alone on build/dccheck.img, so that it runs at once; a
# DCCHECK.ARG copied beside it gives its command line.
add_boot_image(dccheck_image ${CMAKE_BINARY_DIR}/dccheck.img dccheck_dos)
add_dependencies(dccheck_image boot_image)
# DISPLAY.COM alone on build/display.img; a DISPLAY.ARG beside it gives its modes.
add_boot_image(display_image ${CMAKE_BINARY_DIR}/display.img display_dos)
add_dependencies(display_image boot_image)
