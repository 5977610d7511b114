# Firmware images: where they are written and the helpers that build them.
#
# One folder holds the images: the firmware build writes them there and the host build's tests run
# them from there. The deliverables lie in KAPU_IMAGES_DIR, the images made only for tests in its
# tests/ folder (KAPU_TEST_IMAGES_DIR).
#
#   kapu_peim(NAME ENTRY symbol SOURCES files... [DEPENDS libs...] [common options])
#     A PEI module: efi_boot_service_driver subsystem, assertion action DEADLOOP, linked with the
#     PEI library, the ASCII print engine, the debug, memory and CPU libraries.
#     FOUNDATION: the PEI foundation itself (a pei-core file in a volume).
#   kapu_dxe_driver(NAME SOURCES files... [DEPENDS libs...] [RUNTIME] [common options])
#     A DXE driver: efi_boot_service_driver (efi_runtime_driver with RUNTIME), DEADLOOP, linked with
#     the UEFI pool, globals, debug and memory libraries.
#   kapu_application(NAME SOURCES files... [DEPENDS libs...] [common options])
#     A UEFI application: efi_application, DEADLOOP, the same libraries as a DXE driver.
#
#   Common options: [ENTRY symbol] [ASSERT_ACTION BREAKPOINT|DEADLOOP] [DEBUG_LEVEL_MASK mask]
#     [NO_RELOCATIONS] [TEST_IMAGE] [VOLUME volume FILE_GUID guid [REQUIRES expression]
#     [RAW_SECTION file]]
#     TEST_IMAGE writes the image to KAPU_TEST_IMAGES_DIR. VOLUME adds the image as a file to the
#     firmware volume of that name (kapu_firmware_volume in cmake/KapuPackaging.cmake), with its
#     name as the user-interface name and the dependency expression REQUIRES (the packer's infix
#     form, "true" for none) and, with RAW_SECTION, that file as a RAW section of its own; the
#     volume's folder must come after the image's.
#
#   kapu_image(NAME SUBSYSTEM efi_application|efi_boot_service_driver|efi_runtime_driver
#              ASSERT_ACTION BREAKPOINT|DEADLOOP SOURCES files... [DEPENDS libs...]
#              [DEBUG_LEVEL_MASK mask] [ENTRY symbol] [NO_RELOCATIONS] [TEST_IMAGE])
#     The image alone, with no library but the runtime: what the three helpers above build on, and
#     what a probe that must stay bare uses.
#
# Every image is NAME.efi, checked with llvm-readobj after the link (subsystem, relocations).

set(KAPU_IMAGES_DIR ${KAPU_ROOT}/build/images CACHE PATH
    "The firmware build's images: written by the firmware build, run by the host build's tests")
set(KAPU_TEST_IMAGES_DIR ${KAPU_IMAGES_DIR}/tests)

function(kapu_image name)
  if(NOT KAPU_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_RELOCATIONS;TEST_IMAGE" "SUBSYSTEM;ASSERT_ACTION;DEBUG_LEVEL_MASK;ENTRY"
                        "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY _ModuleEntryPoint)
  endif()
  if(NOT ARG_ASSERT_ACTION)
    message(FATAL_ERROR "kapu_image(${name}): ASSERT_ACTION is required")
  endif()
  set(subsystem_number_efi_application 10)
  set(subsystem_number_efi_boot_service_driver 11)
  set(subsystem_number_efi_runtime_driver 12)
  set(expected ${subsystem_number_${ARG_SUBSYSTEM}})
  if(NOT expected)
    message(FATAL_ERROR "kapu_image(${name}): unknown SUBSYSTEM '${ARG_SUBSYSTEM}'")
  endif()
  set(folder ${KAPU_IMAGES_DIR})
  if(ARG_TEST_IMAGE)
    set(folder ${KAPU_TEST_IMAGES_DIR})
  endif()

  add_executable(${name} ${ARG_SOURCES} ${KAPU_ROOT}/library/runtime/ImageSettings.cpp)
  _kapu_target_includes(${name})
  set(filter 0)
  set(mask 0xFFFFFFFF)
  if(ARG_DEBUG_LEVEL_MASK)
    set(filter 1)
    set(mask ${ARG_DEBUG_LEVEL_MASK})
  endif()
  set_source_files_properties(${KAPU_ROOT}/library/runtime/ImageSettings.cpp TARGET_DIRECTORY ${name}
    PROPERTIES COMPILE_DEFINITIONS
    "KAPU_ASSERT_ACTION=DebugAssert${ARG_ASSERT_ACTION};KAPU_DEBUG_LEVEL_FILTER=${filter};KAPU_DEBUG_LEVEL_MASK=${mask}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} KapuRuntime)
  # ImageSettings.cpp fills in the settings record of the debug library, which reads it when the
  # image links it.
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:KapuDebug,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(${name} PROPERTIES
    SUFFIX ".efi"
    RUNTIME_OUTPUT_DIRECTORY ${folder}
    KAPU_IMAGE_FILE ${folder}/${name}.efi
    LINK_FLAGS "/entry:${ARG_ENTRY} /subsystem:${ARG_SUBSYSTEM} /debug:dwarf /pdbaltpath:${name}.pdb")
  set(relocs 1)
  if(ARG_NO_RELOCATIONS)
    set(relocs 0)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${KAPU_ROOT}/cmake/check-pe-image.sh $<TARGET_FILE:${name}> ${expected} ${relocs}
    VERBATIM)
endfunction()

# The options every kind of image takes, for cmake_parse_arguments.
set(KAPU_IMAGE_FLAGS NO_RELOCATIONS TEST_IMAGE)
set(KAPU_IMAGE_VALUES ENTRY ASSERT_ACTION DEBUG_LEVEL_MASK VOLUME FILE_GUID REQUIRES RAW_SECTION)

# _kapu_kind_image(name subsystem file_type base): kapu_image with the defaults of one kind of
# image, the base libraries it links after the caller's own, and the volume file it becomes.
# Reads the caller's parsed ARG_* variables.
macro(_kapu_kind_image name subsystem file_type base)
  if(NOT ARG_ASSERT_ACTION)
    set(ARG_ASSERT_ACTION DEADLOOP)
  endif()
  set(image_options)
  foreach(flag IN LISTS KAPU_IMAGE_FLAGS)
    if(ARG_${flag})
      list(APPEND image_options ${flag})
    endif()
  endforeach()
  foreach(value ENTRY DEBUG_LEVEL_MASK)
    if(ARG_${value})
      list(APPEND image_options ${value} ${ARG_${value}})
    endif()
  endforeach()
  kapu_image(${name} SUBSYSTEM ${subsystem} ASSERT_ACTION ${ARG_ASSERT_ACTION} ${image_options}
    SOURCES ${ARG_SOURCES}
    DEPENDS ${ARG_DEPENDS} ${base})
  if(ARG_VOLUME)
    _kapu_volume_file(${name} ${ARG_VOLUME} ${file_type} "${ARG_FILE_GUID}" "${ARG_REQUIRES}" "${ARG_RAW_SECTION}")
  elseif(ARG_FILE_GUID OR ARG_REQUIRES OR ARG_RAW_SECTION)
    message(FATAL_ERROR "${name}: FILE_GUID and REQUIRES describe a volume file: they need VOLUME")
  endif()
endmacro()

function(kapu_peim name)
  if(NOT KAPU_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(ARG "FOUNDATION;${KAPU_IMAGE_FLAGS}" "${KAPU_IMAGE_VALUES}" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_ENTRY)
    message(FATAL_ERROR "kapu_peim(${name}): ENTRY is required (a PEI module has no shared entry shim)")
  endif()
  set(file_type peim)
  if(ARG_FOUNDATION)
    set(file_type pei-core)
  endif()
  # The ASCII engine is named on the link line ahead of the full engine, which the debug library
  # brings in after it, so its print functions are the ones linked.
  _kapu_kind_image(${name} efi_boot_service_driver ${file_type} "KapuPei;KapuPrintAscii;KapuDebug;KapuMemory;KapuCpu")
endfunction()

function(kapu_dxe_driver name)
  if(NOT KAPU_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(ARG "RUNTIME;${KAPU_IMAGE_FLAGS}" "${KAPU_IMAGE_VALUES}" "SOURCES;DEPENDS" ${ARGN})
  set(subsystem efi_boot_service_driver)
  if(ARG_RUNTIME)
    set(subsystem efi_runtime_driver)
  endif()
  _kapu_kind_image(${name} ${subsystem} dxe-driver "KapuPoolUefi;KapuGlobals;KapuDebug;KapuMemory")
endfunction()

function(kapu_application name)
  if(NOT KAPU_FIRMWARE)
    return()
  endif()
  cmake_parse_arguments(ARG "${KAPU_IMAGE_FLAGS}" "${KAPU_IMAGE_VALUES}" "SOURCES;DEPENDS" ${ARGN})
  _kapu_kind_image(${name} efi_application application "KapuPoolUefi;KapuGlobals;KapuDebug;KapuMemory")
endfunction()

# _kapu_volume_file(image volume type guid requires raw): records the file statement of an image for
# the volume; kapu_firmware_volume() appends the statements to the volume's description.
function(_kapu_volume_file image volume type guid requires raw)
  if(NOT guid)
    message(FATAL_ERROR "${image}: VOLUME ${volume} needs the FILE_GUID of the file")
  endif()
  get_property(packed GLOBAL PROPERTY KAPU_VOLUME_${volume}_PACKED)
  if(packed)
    message(FATAL_ERROR "${image}: volume ${volume} is packed already (kapu_firmware_volume in ${packed}): the "
                        "image's call must come first (its folder added earlier, or the call above the volume's)")
  endif()
  get_target_property(file ${image} KAPU_IMAGE_FILE)
  set(statement "file ${type} ${guid} ${file}\n  ui \"${image}\"\n")
  if(requires)
    string(APPEND statement "  requires ${requires}\n")
  endif()
  if(raw)
    string(APPEND statement "  raw-section ${raw}\n")
    set_property(GLOBAL APPEND PROPERTY KAPU_VOLUME_${volume}_INPUTS ${raw})
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY KAPU_VOLUME_${volume}_FILES "${statement}")
  set_property(GLOBAL APPEND PROPERTY KAPU_VOLUME_${volume}_IMAGES ${image})
  set_property(GLOBAL APPEND PROPERTY KAPU_VOLUMES_NAMED ${volume})
endfunction()

# At the end of the configuration: every volume an image names has been packed.
function(_kapu_check_volumes)
  get_property(volumes GLOBAL PROPERTY KAPU_VOLUMES_NAMED)
  foreach(volume IN LISTS volumes)
    get_property(packed GLOBAL PROPERTY KAPU_VOLUME_${volume}_PACKED)
    if(NOT packed)
      get_property(images GLOBAL PROPERTY KAPU_VOLUME_${volume}_IMAGES)
      message(FATAL_ERROR "${images}: no kapu_firmware_volume(NAME ${volume}) packs the volume they name")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kapu_check_volumes)
