# The control's version scheme: MAJOR.MINOR.SITE.BUILD, one string for the OCX's version
# resource, the MSI's ProductVersion, the CAB's INF and the page's codebase.
#   MAJOR.MINOR  the stock release: every stock release raises it (1.0, 1.1, 2.0, ...);
#   SITE         0 in a stock build; a site's own build of that release counts 1, 2, ...,
#                so it is above the stock build and below the next stock release;
#   BUILD        a build number that Windows Installer ignores.
# Windows Installer compares only the first three fields when it looks for the product to
# replace, so two versions that differ in BUILD alone would be installed side by side:
# a version is taken only when those three fields are above those of the one it replaces.

# zk_msi_version_key(VERSION OUT): the three fields Windows Installer compares, as one
# number that orders them.
function(zk_msi_version_key version out)
  string(REPLACE "." ";" fields "${version}")
  list(GET fields 0 major)
  list(GET fields 1 minor)
  list(GET fields 2 site)
  math(EXPR key "(${major} * 256 + ${minor}) * 65536 + ${site}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# zk_check_version_form(VERSION WHAT): stops the configuration unless VERSION is four
# decimal fields within Windows Installer's limits (255.255.65535, then 65535).
function(zk_check_version_form version what)
  if(NOT version MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
    message(FATAL_ERROR "${what}: '${version}' is not MAJOR.MINOR.SITE.BUILD (four decimal numbers)")
  endif()
  if(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535 OR CMAKE_MATCH_4 GREATER 65535)
    message(FATAL_ERROR "${what}: '${version}' is outside 255.255.65535.65535, the largest version Windows Installer takes")
  endif()
endfunction()

# zk_check_upgrade(NEW OLD WHAT): stops the configuration unless NEW's package replaces
# OLD's, that is unless its first three fields are above OLD's.
function(zk_check_upgrade new old what)
  zk_msi_version_key(${new} new_key)
  zk_msi_version_key(${old} old_key)
  if(NOT new_key GREATER old_key)
    message(FATAL_ERROR "${what}: ${new} would not replace ${old}: Windows Installer compares only "
                        "the first three fields, and ${new}'s must be above ${old}'s")
  endif()
endfunction()

# zk_control_version(STOCK RELEASED SITE_VERSION OUT): the version this build carries.
# STOCK is the tree's release, RELEASED the list of versions that have shipped (oldest
# first), SITE_VERSION the site's own version or empty for the stock build. The stock
# version is the last one shipped or a new one above it; a site version is a site build
# of the stock release, above it.
function(zk_control_version stock released site_version out)
  zk_check_version_form(${stock} "the stock version")
  list(GET released -1 last)
  zk_check_version_form(${last} "the last shipped version")
  if(NOT stock STREQUAL last)
    zk_check_upgrade(${stock} ${last} "the stock version")
  endif()
  if(site_version STREQUAL "")
    string(REPLACE "." ";" fields "${stock}")
    list(GET fields 2 site)
    if(NOT site EQUAL 0)
      message(FATAL_ERROR "the stock version: '${stock}' has a SITE field; stock releases keep it 0")
    endif()
    set(${out} ${stock} PARENT_SCOPE)
    return()
  endif()
  zk_check_version_form(${site_version} "ZELKOR_SITE_VERSION")
  string(REPLACE "." ";" stock_fields "${stock}")
  string(REPLACE "." ";" site_fields "${site_version}")
  list(SUBLIST stock_fields 0 2 stock_release)
  list(SUBLIST site_fields 0 2 site_release)
  if(NOT stock_release STREQUAL site_release)
    string(REPLACE ";" "." stock_release "${stock_release}")
    message(FATAL_ERROR "ZELKOR_SITE_VERSION: '${site_version}' is not a site build of the stock release "
                        "${stock_release} (${stock_release}.SITE.BUILD, SITE 1 or more)")
  endif()
  zk_check_upgrade(${site_version} ${stock} "ZELKOR_SITE_VERSION")
  set(${out} ${site_version} PARENT_SCOPE)
endfunction()

# zk_check_site_build(ACCESS_CODE STOCK_ACCESS_CODE SITES STOCK SITE_VERSION): a control
# built with a site's own access code or sites is a site build; with the stock version its
# package would be taken for the stock one, so it needs a version of its own.
function(zk_check_site_build access_code stock_access_code sites stock site_version)
  if((access_code STREQUAL stock_access_code AND sites STREQUAL "") OR NOT site_version STREQUAL "")
    return()
  endif()
  string(REGEX REPLACE "^([0-9]+\\.[0-9]+)\\..*" "\\1" release "${stock}")
  message(FATAL_ERROR "A site build (its own ZELKOR_ACCESS_CODE or ZELKOR_SAFE_SITES) needs a version of its "
                      "own above the stock ${stock}, so that its package replaces the stock one: "
                      "-DZELKOR_SITE_VERSION=${release}.SITE.BUILD with SITE 1 or more (e.g. ${release}.1.1)")
endfunction()

# zk_product_code(UPGRADE_CODE VERSION OUT): the package's ProductCode, one per version
# and the same in every build of it, so a deployment tool's detection rule can name it.
function(zk_product_code upgrade_code version out)
  string(UUID code NAMESPACE ${upgrade_code} NAME "ZELKOR.OCX ${version}" TYPE SHA1 UPPER)
  set(${out} "{${code}}" PARENT_SCOPE)
endfunction()
