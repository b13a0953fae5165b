# cmake -DFLOPPY=disk.img -DIMAGE=out.iso -DXORRISO=xorriso -P make_cd.cmake
# An El Torito CD that boots the 1.44 MB floppy image in floppy emulation:
# the BIOS gives it as drive 00h, so its boot sector and loader run as they
# do from a floppy. The image is also a plain file on the CD.
get_filename_component(name "${FLOPPY}" NAME)
set(partial "${IMAGE}.partial")
set(folder "${IMAGE}.files")
file(REMOVE_RECURSE "${partial}" "${folder}")
file(SIZE "${FLOPPY}" bytes)
if(NOT bytes EQUAL 1474560)
  message(FATAL_ERROR "${FLOPPY}: floppy emulation takes a 1.44 MB image, not ${bytes} bytes")
endif()
file(MAKE_DIRECTORY "${folder}")
file(COPY_FILE "${FLOPPY}" "${folder}/${name}")
execute_process(COMMAND "${XORRISO}" -as mkisofs -quiet -V DCTEST -o "${partial}"
    -b "${name}" -c boot.cat "${folder}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${folder}")
if(failed)
  file(REMOVE "${partial}")
  string(STRIP "${out}" out)
  message(FATAL_ERROR "xorriso failed: ${out}")
endif()
file(RENAME "${partial}" "${IMAGE}")
