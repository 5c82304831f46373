# duoflect_batched_sources(<target> [GROUP <name>] <sources...>)
# Compiles the sources into <target> in batches of at most DUOFLECT_BATCH_SIZE
# files, spread evenly: most of a file's cost is the shared JUCE headers,
# parsed once per batch instead of once per file, and an even spread leaves no
# batch of one or two files paying that parse for little. CI builds on two
# cores, where a few larger batches per target still keep both busy.
# The batch files name their sources relative to the project, unlike CMake's
# own unity files, so a clone elsewhere hits the compiler cache. The sources
# stay listed, as headers, so tools still see them. A file-local name (in an
# anonymous namespace) must therefore differ between the files of one target.
# A static library whose users need only some of its files batches those in a
# GROUP of their own, so linking them does not pull in the rest's dependencies.
set(DUOFLECT_BATCH_SIZE 24)
function(duoflect_batched_sources target)
  cmake_parse_arguments(ARG "" "GROUP" "" ${ARGN})
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  set(prefix ${target})
  if(ARG_GROUP)
    set(prefix ${target}-${ARG_GROUP})
  endif()
  list(LENGTH sources remaining)
  math(EXPR batches "(${remaining} + ${DUOFLECT_BATCH_SIZE} - 1) / ${DUOFLECT_BATCH_SIZE}")
  set(index 0)
  while(sources)
    # This batch's even share of what is left.
    math(EXPR left "${batches} - ${index}")
    math(EXPR count "(${remaining} + ${left} - 1) / ${left}")
    set(content "")
    foreach(slot RANGE 1 ${count})
      list(POP_FRONT sources source)
      get_filename_component(source ${source} ABSOLUTE)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    math(EXPR remaining "${remaining} - ${count}")
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${prefix}-batch-${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE ${batch})
    math(EXPR index "${index} + 1")
  endwhile()
  target_sources(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES HEADER_FILE_ONLY ON)
  # A type in an anonymous namespace is fine in a batch; GCC takes the
  # included file for a header and warns.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
