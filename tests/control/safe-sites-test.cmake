# cmake -DSOURCE=DIR -DWORK=DIR -P safe-sites-test.cmake
# The allow-list setting as the build reads it: the entries written for valid ones, and a
# configuration stopped with a message for each malformed one.
include(${SOURCE}/cmake/ZelkorSafeSites.cmake)
file(MAKE_DIRECTORY ${WORK})

zk_write_safe_sites(${WORK}/rows.inc "https://School.edu; https://*.school.edu:8443,http://intranet.example:8080/")
file(READ ${WORK}/rows.inc rows)
set(expected "// Written by CMake from ZELKOR_SAFE_SITES.
    L\"https://school.edu:443;\"  // https://School.edu
    L\"https://*.school.edu:8443;\"  // https://*.school.edu:8443
    L\"http://intranet.example:8080;\"  // http://intranet.example:8080/
")
if(NOT rows STREQUAL expected)
  message(FATAL_ERROR "entries for a valid list:\n${rows}\nexpected:\n${expected}")
endif()

zk_write_safe_sites(${WORK}/empty.inc "")
file(READ ${WORK}/empty.inc rows)
if(NOT rows STREQUAL "// Written by CMake from ZELKOR_SAFE_SITES.\n")
  message(FATAL_ERROR "rows for the empty list:\n${rows}")
endif()

foreach(bad "ftp://school.edu" "school.edu" "https://" "https://school.edu/upload" "https://school..edu"
            "https://school.edu:0" "https://school.edu:70000" "https://*.school.edu.*" "https://user@school.edu"
            "https://-school.edu" "https://school.edu:80a")
  file(WRITE ${WORK}/bad.cmake "include(${SOURCE}/cmake/ZelkorSafeSites.cmake)\nzk_write_safe_sites(${WORK}/bad.inc \"${bad}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/bad.cmake RESULT_VARIABLE result ERROR_VARIABLE error)
  if(result EQUAL 0 OR NOT error MATCHES "ZELKOR_SAFE_SITES")
    message(FATAL_ERROR "'${bad}' was taken: ${error}")
  endif()
endforeach()
message(STATUS "allow-list: 3 valid entries written, the empty list empty, 11 malformed entries refused")
