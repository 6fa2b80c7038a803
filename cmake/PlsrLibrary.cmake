# plsr_glob_library(<name> <dir>): a static library of every .cpp/.h/.ui in <dir> (the program's
# main block, plsr.cpp, apart).
function(plsr_glob_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui)
  list(FILTER sources EXCLUDE REGEX "/plsr\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
