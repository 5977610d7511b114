# Packaging functions both builds can call: firmware volumes and flash images (kapu-fv-pack)
# and HII string packages (kapu-hii-strings). The host build runs the tools it builds itself;
# the firmware build runs them from ${KAPU_HOST_TOOLS_DIR}/tools/... (the kapu script builds
# the host first and passes -DKAPU_HOST_TOOLS_DIR=build/host).
#
#   kapu_firmware_volume(NAME FvMain DESCRIPTION main.fvd [OUTPUT file] [VOLUME name]
#                        [DEFINES NAME=VALUE...] [DEPENDS targets-or-files...])
#     Packs the description into OUTPUT (default ${KAPU_IMAGES_DIR}/NAME.fv) and OUTPUT.map,
#     as custom target NAME. The description sees ${IMAGES} and ${TEST_IMAGES} (the images
#     folders), ${BINARY} and ${SOURCE} (the calling folder's build and source folders) besides
#     DEFINES. The images that name the volume (kapu_peim(... VOLUME NAME ...), see
#     cmake/KapuImages.cmake) are appended to the description as file statements, in the order
#     the build read them: the description then ends with the volume that takes them, and its
#     own relative paths start from ${SOURCE}.
#
#   kapu_string_package(TARGET target INPUT strings.uni OUTPUT_NAME MainStrings)
#     Generates MainStrings.cpp (the package array `MainStrings`, with its 4-byte length
#     prefix) and MainStrings.h (the array and the named string ids), adds the source to
#     target and puts the header on its include path.


# kapu_host_tool(VARIABLE target subfolder): where a tool lives for the current build.
function(kapu_host_tool variable target subfolder)
  if(KAPU_HOST)
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
  else()
    if(NOT KAPU_HOST_TOOLS_DIR)
      message(FATAL_ERROR "The firmware build needs -DKAPU_HOST_TOOLS_DIR=<host build> to run ${target}")
    endif()
    set(${variable} ${KAPU_HOST_TOOLS_DIR}/tools/${subfolder}/${target} PARENT_SCOPE)
  endif()
endfunction()

function(kapu_firmware_volume)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION;OUTPUT;VOLUME" "DEFINES;DEPENDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "kapu_firmware_volume: NAME and DESCRIPTION are required")
  endif()
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT ${KAPU_IMAGES_DIR}/${ARG_NAME}.fv)
  endif()
  get_filename_component(description ${ARG_DESCRIPTION} ABSOLUTE)
  set_property(GLOBAL PROPERTY KAPU_VOLUME_${ARG_NAME}_PACKED ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(images GLOBAL PROPERTY KAPU_VOLUME_${ARG_NAME}_IMAGES)
  if(images)
    get_property(files GLOBAL PROPERTY KAPU_VOLUME_${ARG_NAME}_FILES)
    file(READ ${description} text)
    string(APPEND text "\n# Added by the images that name volume ${ARG_NAME} in their CMake call:\n${files}")
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.fvd)
    set(written)
    if(EXISTS ${generated})
      file(READ ${generated} written)
    endif()
    if(NOT written STREQUAL text)
      file(WRITE ${generated} "${text}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${description})
    get_property(inputs GLOBAL PROPERTY KAPU_VOLUME_${ARG_NAME}_INPUTS)
    list(APPEND ARG_DEPENDS ${description} ${images} ${inputs})
    set(description ${generated})
  endif()
  kapu_host_tool(packer kapu-fv-pack fv)
  set(arguments --define IMAGES=${KAPU_IMAGES_DIR} --define TEST_IMAGES=${KAPU_TEST_IMAGES_DIR}
                --define BINARY=${CMAKE_CURRENT_BINARY_DIR} --define SOURCE=${CMAKE_CURRENT_SOURCE_DIR})
  foreach(definition IN LISTS ARG_DEFINES)
    list(APPEND arguments --define ${definition})
  endforeach()
  if(ARG_VOLUME)
    list(APPEND arguments --volume ${ARG_VOLUME})
  endif()
  set(tool_dependency)
  if(KAPU_HOST)
    set(tool_dependency kapu-fv-pack)
  else()
    set(tool_dependency ${packer})
  endif()
  add_custom_command(OUTPUT ${ARG_OUTPUT} ${ARG_OUTPUT}.map
    COMMAND ${packer} ${arguments} --map ${ARG_OUTPUT}.map -o ${ARG_OUTPUT} ${description}
    DEPENDS ${description} ${ARG_DEPENDS} ${tool_dependency}
    COMMENT "Packing ${ARG_NAME}"
    VERBATIM)
  add_custom_target(${ARG_NAME} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

function(kapu_string_package)
  cmake_parse_arguments(ARG "" "TARGET;INPUT;OUTPUT_NAME" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_INPUT OR NOT ARG_OUTPUT_NAME)
    message(FATAL_ERROR "kapu_string_package: TARGET, INPUT and OUTPUT_NAME are required")
  endif()
  get_filename_component(input ${ARG_INPUT} ABSOLUTE)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/hii-strings)
  set(source ${folder}/${ARG_OUTPUT_NAME}.cpp)
  set(header ${folder}/${ARG_OUTPUT_NAME}.h)
  kapu_host_tool(generator kapu-hii-strings hii)
  if(KAPU_HOST)
    set(tool_dependency kapu-hii-strings)
  else()
    set(tool_dependency ${generator})
  endif()
  add_custom_command(OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${generator} --name ${ARG_OUTPUT_NAME} --source ${source} --header ${header} ${input}
    DEPENDS ${input} ${tool_dependency}
    COMMENT "Generating string package ${ARG_OUTPUT_NAME}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${source} ${header})
  target_include_directories(${ARG_TARGET} PRIVATE ${folder})
  # The generated header includes the HII records of include/.
  target_link_libraries(${ARG_TARGET} PUBLIC KapuInterfaces)
endfunction()
