# plsr_library(<name> <sources...>): a static library of the sources named, relative to the
# calling folder. They are named one by one so that a file gone missing breaks the build.
function(plsr_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
