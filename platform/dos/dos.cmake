# DOS programs: 16-bit real-mode code from g++ -m16 (runs on a 386 or later),
# linked into a flat COM image at 100h, or into an MZ executable of two
# segments (two_segments.ld). Whatever the DOS build cannot take (a
# static constructor, a call into libgcc, a library header) fails the default
# build.
set(DOS_PLATFORM_SOURCES
  platform/dos/start.cpp
  platform/dos/bios_call.cpp
  platform/dos/services.cpp
  platform/dos/dos_text.cpp
  platform/dos/memory.cpp
)
set(DOS_LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/platform/dos/dos.ld)
set(DOS_TWO_SEGMENTS_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/platform/dos/two_segments.ld)
list(TRANSFORM DOS_PLATFORM_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

# add_dos_program(TARGET NAME.COM [TWO_SEGMENTS] sources...): the sources,
# with the DOS platform, as ${CMAKE_BINARY_DIR}/NAME.COM; the entry is
# RunProgram(). One segment for code, data and stack, or with TWO_SEGMENTS
# code in one and data and stack in another (an MZ executable, 64 KB each).
function(add_dos_program target com)
  cmake_parse_arguments(PARSE_ARGV 2 DOS "TWO_SEGMENTS" "" "")
  set(script ${DOS_LINKER_SCRIPT})
  if(DOS_TWO_SEGMENTS)
    set(script ${DOS_TWO_SEGMENTS_SCRIPT})
  endif()
  add_executable(${target} ${DOS_UNPARSED_ARGUMENTS} ${DOS_PLATFORM_SOURCES})
  if(DOS_TWO_SEGMENTS)
    target_compile_definitions(${target} PRIVATE DOS_TWO_SEGMENTS=1)
  endif()
  target_compile_options(${target} PRIVATE
    -m16 -march=i386 ${FREESTANDING_FLAGS} -nostdlib -fno-pic -fno-asynchronous-unwind-tables
    -fno-stack-protector -fcf-protection=none -mpreferred-stack-boundary=2 -fomit-frame-pointer
    -ffunction-sections -fdata-sections -Os ${WARNINGS} -Werror)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/dos)
  # No -lgcc and no C library: an unresolved helper call fails the link.
  target_link_options(${target} PRIVATE
    -m16 -nostdlib -static -no-pie -Wl,-T,${script} -Wl,--gc-sections
    -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments
    -Wl,-Map,${CMAKE_BINARY_DIR}/${com}.map)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${com}.elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${script})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${com}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${com}
    COMMENT "${com}")
  # Every DOS program built; the distribution takes those outside tests/.
  set_property(GLOBAL APPEND PROPERTY DOS_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES DOS_PROGRAM_FILE ${CMAKE_BINARY_DIR}/${com})
endfunction()

# The program: the same sources as the host build's (the reply parser among them).
add_dos_program(dctest_dos DCTEST.COM ${PROGRAM_SOURCES} run/end_stage.cpp)

# The self-check: the drawing without DCTEST's entry and end of stage, the
# checker, and the stage checksums the host build computed.
set(DCCHECK_SOURCES ${PROGRAM_SOURCES} ${CHECK_SOURCES} ${TEXT_SOURCES} check/end_stage.cpp
  platform/dos/dccheck_main.cpp platform/dos/check_platform.cpp platform/dos/crc32_slices.cpp
  platform/dos/flat_memory.cpp platform/dos/watchdog.cpp
  platform/dos/full_int10.cpp platform/dos/reference_memory.cpp platform/common/window_clip.cpp ${GOLDEN_CRCS})
list(FILTER DCCHECK_SOURCES EXCLUDE REGEX "^run/")
# Two segments: the code has the whole of one, the data and stack the other.
add_dos_program(dccheck_dos DCCHECK.COM TWO_SEGMENTS ${DCCHECK_SOURCES})
# Arguments in registers, data aligned as the ABI asks (not to 32 bytes),
# and the checks (not the drawing, nor the CRC) compiled for size first:
# room in the code segment for the checks to come. The routines written in
# assembly take their arguments on the stack.
target_compile_options(dccheck_dos PRIVATE -mregparm=3 -malign-data=abi)
# Its video BIOS calls under a time limit (platform/dos/watchdog.h).
target_compile_definitions(dccheck_dos PRIVATE DOS_BIOS_WATCHDOG=1)
set_property(SOURCE ${CHECK_SOURCES} ${TEXT_SOURCES} platform/dos/dccheck_main.cpp platform/dos/check_platform.cpp
  platform/dos/flat_memory.cpp platform/dos/watchdog.cpp APPEND PROPERTY COMPILE_OPTIONS "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,dccheck_dos>:-Oz>")
add_dependencies(dccheck_dos golden_crcs)
target_include_directories(dccheck_dos PRIVATE ${CMAKE_SOURCE_DIR})
# The window clip: a stage whose window moves cost more than drawing it
# again for each window is cut short and its rest drawn once a window, with
# a move a window (check/stage_drawing.cpp).
option(DCCHECK_WINDOW_CLIP "DCCHECK.COM draws each stage through the window clip" ON)
# Lines kept off the graphics screen, where the BIOS's teletype costs 20 ms
# to more than a second a line.
option(DCCHECK_HOLD_SCREEN "DCCHECK.COM keeps its lines off graphics screens" ON)
target_compile_definitions(dccheck_dos PRIVATE DCTEST_VERSION="${PROJECT_VERSION}"
  DCTEST_WINDOW_CLIP=$<BOOL:${DCCHECK_WINDOW_CLIP}> DCTEST_HOLD_SCREEN=$<BOOL:${DCCHECK_HOLD_SCREEN}>)

# The mode probe: what the video BIOS reports of its modes, as a mode table.
add_dos_program(probe_dos PROBE.COM platform/dos/probe_main.cpp platform/dos/full_int10.cpp
  platform/common/mode_probe.cpp platform/common/vbe2_probe.cpp
  platform/common/hex_reply.cpp)

# DISPLAY: the graphics module, the cases and the self-check's platform (its
# error line, far reads and break poll).
set(DISPLAY_PROGRAM_SOURCES ${PROGRAM_SOURCES})
list(FILTER DISPLAY_PROGRAM_SOURCES INCLUDE REGEX "^gfx/")
add_dos_program(display_dos DISPLAY.COM ${DISPLAY_PROGRAM_SOURCES} ${DISPLAY_SOURCES}
  ${TEXT_SOURCES} platform/dos/display_main.cpp platform/dos/display_platform.cpp
  platform/dos/check_platform.cpp platform/dos/full_int10.cpp)
target_compile_definitions(display_dos PRIVATE DCTEST_VERSION="${PROJECT_VERSION}")
