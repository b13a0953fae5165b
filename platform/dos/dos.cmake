# DCTEST.COM: the program's sources and platform/dos as 16-bit real-mode code
# (g++ -m16, runs on a 386 or later), linked into a flat image at 100h.
# Whatever the DOS build cannot take (a static constructor, a call into
# libgcc, a library header) fails the default build.
set(DOS_SOURCES
  ${PROGRAM_SOURCES}
  platform/dos/start.cpp
  platform/dos/bios_call.cpp
  platform/dos/services.cpp
  platform/dos/dos_text.cpp
  platform/dos/memory.cpp
)
set(DOS_LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/platform/dos/dos.ld)

add_executable(dctest_dos ${DOS_SOURCES})
target_compile_options(dctest_dos PRIVATE
  -m16 -march=i386 ${FREESTANDING_FLAGS} -nostdlib -fno-pic -fno-asynchronous-unwind-tables
  -fno-stack-protector -fcf-protection=none -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -Os ${WARNINGS} -Werror)
target_include_directories(dctest_dos PRIVATE platform/dos)
# No -lgcc and no C library: an unresolved helper call fails the link.
target_link_options(dctest_dos PRIVATE
  -m16 -nostdlib -static -no-pie -Wl,-T,${DOS_LINKER_SCRIPT} -Wl,--gc-sections
  -Wl,--no-undefined -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,-Map,${CMAKE_BINARY_DIR}/DCTEST.map)
set_target_properties(dctest_dos PROPERTIES
  OUTPUT_NAME DCTEST.elf
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS ${DOS_LINKER_SCRIPT})
add_custom_command(TARGET dctest_dos POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:dctest_dos> ${CMAKE_BINARY_DIR}/DCTEST.COM
  BYPRODUCTS ${CMAKE_BINARY_DIR}/DCTEST.COM
  COMMENT "DCTEST.COM")
