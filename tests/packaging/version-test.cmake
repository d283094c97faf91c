# cmake -DSOURCE=DIR -DWORK=DIR [-DTOOLCHAIN=FILE] -P version-test.cmake
# The version scheme as the build reads it: the stock version against the shipped ones,
# a site build's version against the stock one, and the ProductCode of a version; with
# TOOLCHAIN, a Windows build configured with a site's settings stops as it should.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE}/cmake/ZelkorVersion.cmake)
file(MAKE_DIRECTORY ${WORK})

# try(EXPECTED STOCK RELEASED SITE): EXPECTED is the version taken, or a text the refusal says.
set(taken 0)
set(refused 0)
function(try expected stock released site)
  file(WRITE ${WORK}/try.cmake "include(${SOURCE}/cmake/ZelkorVersion.cmake)
zk_control_version(\"${stock}\" \"${released}\" \"${site}\" version)
message(STATUS \"version=\${version}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/try.cmake RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE error)
  set(what "stock ${stock}, shipped ${released}, site '${site}'")
  if(expected MATCHES "^[0-9.]+$")
    if(NOT result EQUAL 0 OR NOT out MATCHES "version=${expected}\n")
      message(FATAL_ERROR "${what}: expected ${expected}, got ${out}${error}")
    endif()
    math(EXPR n "${taken} + 1")
    set(taken ${n} PARENT_SCOPE)
  else()
    string(REPLACE "\n" " " flat "${error}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(result EQUAL 0 OR NOT flat MATCHES "${expected}")
      message(FATAL_ERROR "${what}: expected a refusal saying '${expected}', got ${out}${error}")
    endif()
    math(EXPR n "${refused} + 1")
    set(refused ${n} PARENT_SCOPE)
  endif()
endfunction()

# The stock build.
try(1.0.0.1 1.0.0.1 "0.9.0.1;1.0.0.1" "")                 # the shipped release, rebuilt
try(1.1.0.1 1.1.0.1 "1.0.0.1" "")                          # the next release
try(2.0.0.0 2.0.0.0 "1.0.0.1" "")
try("would not replace 1.0.0.1" 1.0.0.2 "1.0.0.1" "")       # the BUILD field alone: side by side
try("would not replace 1.0.0.1" 0.9.0.1 "1.0.0.1" "")       # below the last shipped
try("would not replace 1.1.0.1" 1.0.5.1 "1.0.0.1;1.1.0.1" "")
try("has a SITE field" 1.1.2.1 "1.0.0.1" "")                # stock releases keep SITE 0
try("not MAJOR.MINOR.SITE.BUILD" 1.0.0 "1.0.0.1" "")
try("not MAJOR.MINOR.SITE.BUILD" 1.0.0.01 "1.0.0.1" "")
try("not MAJOR.MINOR.SITE.BUILD" "1.0.0.1 " "1.0.0.1" "")
try("largest version Windows Installer takes" 256.0.0.1 "1.0.0.1" "")
# A site build of the stock release.
try(1.0.1.1 1.0.0.1 "1.0.0.1" 1.0.1.1)
try(1.0.7.3 1.0.0.1 "1.0.0.1" 1.0.7.3)
try(1.1.1.0 1.1.0.1 "1.0.0.1" 1.1.1.0)
try("would not replace 1.0.0.1" 1.0.0.1 "1.0.0.1" 1.0.0.2)  # the stock version's three fields
try("would not replace 1.0.0.1" 1.0.0.1 "1.0.0.1" 1.0.0.1)
try("not a site build of the stock release 1.0" 1.0.0.1 "1.0.0.1" 1.1.1.1)  # would pass the next release
try("not a site build of the stock release 1.0" 1.0.0.1 "1.0.0.1" 0.9.5.1)
try("not MAJOR.MINOR.SITE.BUILD" 1.0.0.1 "1.0.0.1" site)
try("largest version Windows Installer takes" 1.0.0.1 "1.0.0.1" 1.0.65536.1)

# A site's own access code or sites make a site build, which needs its own version.
foreach(case "481516|" "730514|https://upload.school.edu" "481516|https://upload.school.edu")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 code)
  list(GET fields 1 sites)
  file(WRITE ${WORK}/site.cmake "include(${SOURCE}/cmake/ZelkorVersion.cmake)
zk_check_site_build(\"${code}\" 730514 \"${sites}\" 1.0.0.1 \"\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/site.cmake RESULT_VARIABLE result ERROR_VARIABLE error)
  if(result EQUAL 0 OR NOT error MATCHES "ZELKOR_SITE_VERSION=1.0.SITE.BUILD")
    message(FATAL_ERROR "a site build (code ${code}, sites '${sites}') without a version was taken: ${error}")
  endif()
  math(EXPR refused "${refused} + 1")
endforeach()
zk_check_site_build(730514 730514 "" 1.0.0.1 "")                          # the stock build
zk_check_site_build(481516 730514 "https://upload.school.edu" 1.0.0.1 1.0.1.1)

# A Windows build configured as a site would, without or with a wrong version of its own,
# stops before anything is built.
if(TOOLCHAIN)
  foreach(case "-DZELKOR_ACCESS_CODE=481516|needs a version of its own"
               "-DZELKOR_SITE_VERSION=1.0.0.2|would not replace 1.0.0.1"
               "-DZELKOR_SITE_VERSION=1.1.1.1|not a site build of the stock release 1.0")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 setting)
    list(GET fields 1 expected)
    file(REMOVE_RECURSE ${WORK}/site-tree)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/site-tree -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                            ${setting} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    string(REPLACE "\n" " " flat "${error}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(result EQUAL 0 OR NOT flat MATCHES "${expected}")
      message(FATAL_ERROR "a Windows build with ${setting} was configured: ${error}")
    endif()
    math(EXPR refused "${refused} + 1")
  endforeach()
  file(REMOVE_RECURSE ${WORK}/site-tree)
endif()

# One ProductCode per version, the same in every build.
zk_product_code(57CA09C6-5672-4AB2-A2E9-3A0B0729A61E 1.0.0.1 a)
zk_product_code(57CA09C6-5672-4AB2-A2E9-3A0B0729A61E 1.0.0.1 b)
zk_product_code(57CA09C6-5672-4AB2-A2E9-3A0B0729A61E 1.0.1.1 c)
if(NOT a STREQUAL b OR a STREQUAL c OR NOT a MATCHES "^{[0-9A-F-]+}$")
  message(FATAL_ERROR "ProductCodes: 1.0.0.1 ${a} and ${b}, 1.0.1.1 ${c}")
endif()
message(STATUS "versions: ${taken} taken, ${refused} refused; ProductCode 1.0.0.1 ${a}")
