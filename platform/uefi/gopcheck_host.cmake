# GOPCHECK's checks on the host, for dctest gopcheck against the virtual PC's
# GOP: the same sources, drawing through their own window over the GOP's
# pixels. Linked into one object in which every symbol but RunGopCheck is
# local, so that its copy of the graphics module and the patterns does not
# meet the virtual PC's (which draws through the virtual adapter's window).
add_library(gopcheck_host_objects OBJECT ${GOPCHECK_CORE_SOURCES} ${GOP_GOLDEN})
add_dependencies(gopcheck_host_objects gop_golden)
# Inline variables as weak symbols (GCC makes them unique ones, which stay
# global), so that they go local with the rest.
target_compile_options(gopcheck_host_objects PRIVATE ${FREESTANDING_FLAGS} -fvisibility=hidden
  $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique> ${WARNINGS})
target_compile_definitions(gopcheck_host_objects PRIVATE GNU_EFI_USE_MS_ABI DCTEST_VERSION="${PROJECT_VERSION}")
target_include_directories(gopcheck_host_objects PRIVATE
  ${CMAKE_SOURCE_DIR}/platform/uefi ${CMAKE_SOURCE_DIR} ${GNU_EFI_INCLUDE} ${GNU_EFI_INCLUDE}/x86_64)

set(GOPCHECK_HOST_OBJECT ${CMAKE_BINARY_DIR}/gopcheck_host.o)
# The section groups of inline functions dissolved first: a group whose
# signature went local would still be dropped for the program's own copy,
# leaving this object's calls into a discarded section (a Debug build, where
# such functions are not inlined).
add_custom_command(OUTPUT ${GOPCHECK_HOST_OBJECT}
  COMMAND ${CMAKE_LINKER} -r --force-group-allocation -o ${CMAKE_BINARY_DIR}/gopcheck_host_all.o $<TARGET_OBJECTS:gopcheck_host_objects>
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${CMAKE_BINARY_DIR}/gopcheck_host_all.o ${GOPCHECK_HOST_OBJECT}
  DEPENDS gopcheck_host_objects $<TARGET_OBJECTS:gopcheck_host_objects>
  BYPRODUCTS ${CMAKE_BINARY_DIR}/gopcheck_host_all.o
  COMMAND_EXPAND_LISTS
  COMMENT "gopcheck_host.o")
add_custom_target(gopcheck_host DEPENDS ${GOPCHECK_HOST_OBJECT})
target_sources(host_tools PRIVATE ${GOPCHECK_HOST_OBJECT})
add_dependencies(host_tools gopcheck_host)
