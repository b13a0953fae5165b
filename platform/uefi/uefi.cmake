# GOPCHECK.EFI: the self-check of UEFI's Graphics Output Protocol, an x86-64
# EFI application from g++ and Debian's gnu-efi (its crt0, linker script and
# relocator), turned into a PE image by objcopy. The drawing is the program's
# own graphics module and patterns, drawing through the frame buffer as
# through a 64 KB window.
set(GNU_EFI_LIB /usr/lib)

set(GOPCHECK_SOURCES ${GOPCHECK_CORE_SOURCES}
  platform/uefi/gopcheck_main.cpp
  platform/uefi/arguments.cpp
  platform/uefi/output.cpp
  platform/uefi/memory.cpp
  ${GOP_GOLDEN}
)
add_library(gopcheck_objects OBJECT ${GOPCHECK_SOURCES})
add_dependencies(gopcheck_objects gop_golden)
# The UEFI calling convention for the firmware's entries (gnu-efi's EFIAPI
# as ms_abi), no red zone (the firmware's interrupts share the stack),
# position-independent code for gnu-efi's relocator, 16-bit wide characters.
target_compile_options(gopcheck_objects PRIVATE
  ${FREESTANDING_FLAGS} -fpic -fshort-wchar -mno-red-zone -fno-stack-protector -fno-strict-aliasing
  -maccumulate-outgoing-args -mgeneral-regs-only -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
  -O2 ${WARNINGS} -Werror)
target_compile_definitions(gopcheck_objects PRIVATE GNU_EFI_USE_MS_ABI DCTEST_VERSION="${PROJECT_VERSION}")
target_include_directories(gopcheck_objects PRIVATE
  ${CMAKE_SOURCE_DIR}/platform/uefi ${CMAKE_SOURCE_DIR} ${GNU_EFI_INCLUDE} ${GNU_EFI_INCLUDE}/x86_64)

set(GOPCHECK_SO ${CMAKE_BINARY_DIR}/gopcheck.so)
set(GOPCHECK_EFI ${CMAKE_BINARY_DIR}/GOPCHECK.EFI)
add_custom_command(OUTPUT ${GOPCHECK_SO}
  COMMAND ${CMAKE_LINKER} -nostdlib -znocombreloc -T ${GNU_EFI_LIB}/elf_x86_64_efi.lds -shared -Bsymbolic
    --no-undefined -L ${GNU_EFI_LIB} ${GNU_EFI_LIB}/crt0-efi-x86_64.o $<TARGET_OBJECTS:gopcheck_objects>
    -lgnuefi -lefi -o ${GOPCHECK_SO}
  DEPENDS gopcheck_objects $<TARGET_OBJECTS:gopcheck_objects>
  COMMAND_EXPAND_LISTS
  COMMENT "gopcheck.so")
add_custom_command(OUTPUT ${GOPCHECK_EFI}
  COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel -j .rela -j .reloc
    --target efi-app-x86_64 --subsystem=10 ${GOPCHECK_SO} ${GOPCHECK_EFI}
  DEPENDS ${GOPCHECK_SO}
  COMMENT "GOPCHECK.EFI")
add_custom_target(gopcheck ALL DEPENDS ${GOPCHECK_EFI})

# gopcheck-esp.img: a FAT file system of its own (no partition table, as on
# a stick UEFI firmware boots from removable media) with the application
# where firmware looks for it, \EFI\BOOT\BOOTX64.EFI.
find_program(MKFS_FAT mkfs.fat PATHS /sbin /usr/sbin REQUIRED)
find_program(MMD mmd REQUIRED)
find_program(MCOPY mcopy REQUIRED)
set(GOPCHECK_ESP ${CMAKE_BINARY_DIR}/gopcheck-esp.img)
add_custom_command(OUTPUT ${GOPCHECK_ESP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${GOPCHECK_ESP}
  COMMAND ${MKFS_FAT} -C -n GOPCHECK ${GOPCHECK_ESP} 2048 > /dev/null
  COMMAND ${MMD} -i ${GOPCHECK_ESP} ::/EFI ::/EFI/BOOT
  COMMAND ${MCOPY} -i ${GOPCHECK_ESP} ${GOPCHECK_EFI} ::/EFI/BOOT/BOOTX64.EFI
  DEPENDS ${GOPCHECK_EFI}
  COMMENT "gopcheck-esp.img")
add_custom_target(gopcheck_esp ALL DEPENDS ${GOPCHECK_ESP})
