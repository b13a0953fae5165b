# The DOS distribution: the DOS programs and README.TXT as dctest-dos.zip and
# as a 1.44 MB FAT12 floppy image, dctest-dos.img, which DOSBox mounts with
# "imgmount a dctest-dos.img -t floppy" and a PC reads as drive A:.
#
# The programs are those add_dos_program made, less the ones built for the
# tests; the list is read here, after every folder has made its programs.
find_program(ZIP zip REQUIRED)
find_program(MFORMAT mformat REQUIRED)
find_program(MCOPY mcopy REQUIRED)

get_property(all_dos_programs GLOBAL PROPERTY DOS_PROGRAMS)
set(DOS_DISTRIBUTION_TARGETS "")
set(DOS_DISTRIBUTION_FILES "")
foreach(target IN LISTS all_dos_programs)
  get_target_property(dir ${target} SOURCE_DIR)
  if(NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
    get_target_property(file ${target} DOS_PROGRAM_FILE)
    list(APPEND DOS_DISTRIBUTION_TARGETS ${target})
    list(APPEND DOS_DISTRIBUTION_FILES ${file})
  endif()
endforeach()

# README.TXT as DOS reads it: CR LF line ends.
set(DOS_README ${CMAKE_BINARY_DIR}/dos/README.TXT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.TXT ${DOS_README} @ONLY NEWLINE_STYLE CRLF)
list(APPEND DOS_DISTRIBUTION_FILES ${DOS_README})

set(DOS_ZIP ${CMAKE_BINARY_DIR}/dctest-dos.zip)
set(DOS_FLOPPY ${CMAKE_BINARY_DIR}/dctest-dos.img)
add_custom_command(OUTPUT ${DOS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${DOS_ZIP}
  COMMAND ${ZIP} -q -X -j ${DOS_ZIP} ${DOS_DISTRIBUTION_FILES}
  DEPENDS ${DOS_DISTRIBUTION_TARGETS} ${DOS_DISTRIBUTION_FILES}
  COMMENT "dctest-dos.zip")
# MTOOLS_SKIP_CHECK: mtools would otherwise ask the machine's own drive setup.
add_custom_command(OUTPUT ${DOS_FLOPPY}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${DOS_FLOPPY}
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1
          ${MFORMAT} -C -f 1440 -v DCTEST -i ${DOS_FLOPPY} ::
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1
          ${MCOPY} -i ${DOS_FLOPPY} ${DOS_DISTRIBUTION_FILES} ::/
  DEPENDS ${DOS_DISTRIBUTION_TARGETS} ${DOS_DISTRIBUTION_FILES}
  COMMENT "dctest-dos.img")
add_custom_target(dos_distribution ALL DEPENDS ${DOS_ZIP} ${DOS_FLOPPY})
