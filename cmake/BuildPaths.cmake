# Tests and benches find this build's programs and folders in a small file
# beside their executable ("<executable>.paths", KEY=value lines), read at run
# time. Compiled in, these absolute paths would differ in every checkout and
# make the compiler cache miss the whole target in a fresh clone.
function(duoflect_build_paths target)
  set(content "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs key value)
    string(APPEND content "${key}=${value}\n")
  endwhile()
  file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.paths" CONTENT "${content}")
endfunction()
