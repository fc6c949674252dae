# Sets QV_ALL_LIBS to every qv_ library of the src/ folders, so that programs
# linking everything (benchmarks, fuzz targets) need no edit when one is added.
set(QV_ALL_LIBS)
file(GLOB qv_src_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/*)
foreach(dir ${qv_src_dirs})
  if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      if(t MATCHES "^qv_")
        list(APPEND QV_ALL_LIBS ${t})
      endif()
    endforeach()
  endif()
endforeach()
