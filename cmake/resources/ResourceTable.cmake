# duoflect_add_resource_table(<target> NAMESPACE <ns> FILES <file>...)
# Builds a static library <target> holding the files' bytes and the lookup
# functions namedResourceList, originalFilenames, getNamedResource and
# getNamedResourceOriginalFilename in namespace <ns>; include "<target>.h".
# FILES may name other targets' outputs ($<TARGET_FILE:x>).
set(DUOFLECT_RESOURCE_GENERATOR_SOURCE ${CMAKE_CURRENT_LIST_DIR}/ResourceTableGenerator.cpp)

function(duoflect_add_resource_table target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  if(NOT ARG_NAMESPACE OR NOT ARG_FILES)
    message(FATAL_ERROR "duoflect_add_resource_table(${target}): NAMESPACE and FILES are required")
  endif()
  if(NOT TARGET resource_table_generator)
    add_executable(resource_table_generator ${DUOFLECT_RESOURCE_GENERATOR_SOURCE})
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(header ${out_dir}/${target}.h)
  set(source ${out_dir}/${target}.cpp)
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(OUTPUT ${header} ${source}
    COMMAND resource_table_generator ${ARG_NAMESPACE} ${header} ${source} ${ARG_FILES}
    DEPENDS resource_table_generator ${ARG_FILES}
    COMMENT "Resource table ${target}"
    VERBATIM)
  add_library(${target} STATIC ${source} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
