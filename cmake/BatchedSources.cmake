# duoflect_batched_sources(<target> <sources...>)
# Compiles the sources into <target> in batches of eight: most of a file's cost
# is the shared JUCE headers, parsed once per batch instead of once per file,
# and CI builds on two cores, where fewer, larger batches still keep both busy.
# The batch files name their sources relative to the project, unlike CMake's
# own unity files, so a clone elsewhere hits the compiler cache. The sources
# stay listed, as headers, so tools still see them. A file-local name (in an
# anonymous namespace) must therefore differ between the files of one target.
function(duoflect_batched_sources target)
  set(sources ${ARGN})
  set(index 0)
  while(sources)
    set(content "")
    foreach(slot RANGE 7)
      if(sources)
        list(POP_FRONT sources source)
        get_filename_component(source ${source} ABSOLUTE)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        string(APPEND content "#include \"${relative}\"\n")
      endif()
    endforeach()
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}-batch-${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE ${batch})
    math(EXPR index "${index} + 1")
  endwhile()
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} PROPERTIES HEADER_FILE_ONLY ON)
  # A type in an anonymous namespace is fine in a batch; GCC takes the
  # included file for a header and warns.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
