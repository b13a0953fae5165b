# GOPCHECK.EFI (x86-64) and GOPCHECK-IA32.EFI: the self-check of UEFI's
# Graphics Output Protocol, EFI applications from g++ and Debian's gnu-efi
# (its crt0, linker script and relocator), turned into PE images by objcopy.
# The drawing is the program's own graphics module and patterns, drawing
# through the frame buffer as through a 64 KB window.
set(GOPCHECK_SOURCES ${GOPCHECK_CORE_SOURCES}
  platform/uefi/gopcheck_main.cpp
  platform/uefi/arguments.cpp
  platform/uefi/output.cpp
  platform/uefi/memory.cpp
  ${GOP_GOLDEN}
)

# add_efi_application(NAME ARCH FILE sources...): ARCH x86_64 or ia32, the
# image as FILE (a full path), the target NAME.
function(add_efi_application name arch file)
  set(objects ${name}_objects)
  add_library(${objects} OBJECT ${ARGN})
  if(arch STREQUAL "x86_64")
    # UEFI's calling convention for the firmware's entries (gnu-efi's
    # EFIAPI as ms_abi), no red zone (the firmware's interrupts share the
    # stack).
    set(arch_flags -mno-red-zone -maccumulate-outgoing-args)
    target_compile_definitions(${objects} PRIVATE GNU_EFI_USE_MS_ABI)
    set(lib /usr/lib)
    set(emulation elf_x86_64)
    set(helpers)
  else()
    set(arch_flags -m32 -march=i686)
    set(lib /usr/lib32)
    set(emulation elf_i386)
    # 64-bit divisions of the window's addresses.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -m32 -print-libgcc-file-name
      OUTPUT_VARIABLE helpers OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  # Position-independent code for gnu-efi's relocator, 16-bit wide characters.
  target_compile_options(${objects} PRIVATE
    ${FREESTANDING_FLAGS} ${arch_flags} -fpic -fshort-wchar -fno-stack-protector -fno-strict-aliasing
    -mgeneral-regs-only -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
    -O2 ${WARNINGS} -Werror)
  target_compile_definitions(${objects} PRIVATE DCTEST_VERSION="${PROJECT_VERSION}")
  target_include_directories(${objects} PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/uefi ${CMAKE_SOURCE_DIR} ${GNU_EFI_INCLUDE} ${GNU_EFI_INCLUDE}/${arch})

  set(so ${file}.so)
  add_custom_command(OUTPUT ${so}
    COMMAND ${CMAKE_LINKER} -m ${emulation} -nostdlib -znocombreloc -T ${lib}/elf_${arch}_efi.lds -shared
      -Bsymbolic --no-undefined -L ${lib} ${lib}/crt0-efi-${arch}.o $<TARGET_OBJECTS:${objects}>
      -lgnuefi -lefi ${helpers} -o ${so}
    DEPENDS ${objects} $<TARGET_OBJECTS:${objects}>
    COMMAND_EXPAND_LISTS
    COMMENT "${name}.so")
  add_custom_command(OUTPUT ${file}
    COMMAND ${CMAKE_OBJCOPY} -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel -j .rela -j .reloc
      --target efi-app-${arch} --subsystem=10 ${so} ${file}
    DEPENDS ${so}
    COMMENT "${file}")
  add_custom_target(${name} ALL DEPENDS ${file})
endfunction()

add_efi_application(gopcheck_x86_64 x86_64 ${CMAKE_BINARY_DIR}/GOPCHECK.EFI ${GOPCHECK_SOURCES})
add_efi_application(gopcheck_ia32 ia32 ${CMAKE_BINARY_DIR}/GOPCHECK-IA32.EFI ${GOPCHECK_SOURCES})
add_dependencies(gopcheck_x86_64_objects gop_golden)
add_dependencies(gopcheck_ia32_objects gop_golden)
set(GOPCHECK_EFI ${CMAKE_BINARY_DIR}/GOPCHECK.EFI)
set(GOPCHECK_IA32_EFI ${CMAKE_BINARY_DIR}/GOPCHECK-IA32.EFI)

# gopcheck-esp.img: a FAT file system of its own (no partition table, as on
# a stick UEFI firmware boots from removable media) with the application
# where firmware looks for it, \EFI\BOOT\BOOTX64.EFI and BOOTIA32.EFI.
find_program(MKFS_FAT mkfs.fat PATHS /sbin /usr/sbin REQUIRED)
find_program(MMD mmd REQUIRED)
find_program(MCOPY mcopy REQUIRED)
# Made under a name of its own and renamed when whole. The DCCHECK stick
# (platform/boot/) carries the same image as its EFI System Partition.
set(GOPCHECK_ESP ${CMAKE_BINARY_DIR}/gopcheck-esp.img)
set(esp_partial ${GOPCHECK_ESP}.partial)
add_custom_command(OUTPUT ${GOPCHECK_ESP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${esp_partial}
  COMMAND ${MKFS_FAT} -C -n GOPCHECK ${esp_partial} 2048 > /dev/null
  COMMAND ${MMD} -i ${esp_partial} ::/EFI ::/EFI/BOOT
  COMMAND ${MCOPY} -i ${esp_partial} ${GOPCHECK_EFI} ::/EFI/BOOT/BOOTX64.EFI
  COMMAND ${MCOPY} -i ${esp_partial} ${GOPCHECK_IA32_EFI} ::/EFI/BOOT/BOOTIA32.EFI
  COMMAND ${CMAKE_COMMAND} -E rename ${esp_partial} ${GOPCHECK_ESP}
  DEPENDS ${GOPCHECK_EFI} ${GOPCHECK_IA32_EFI}
  COMMENT "gopcheck-esp.img")
add_custom_target(gopcheck_esp ALL DEPENDS ${GOPCHECK_ESP})
