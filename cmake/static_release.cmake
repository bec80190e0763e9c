# The release binary: every library linked statically except the C library.
#
# Included from CMakeLists.txt before the libraries are looked up; does
# nothing unless MIRELO_STATIC is on (scripts/build-release turns it on).
#   - libcurl (HTTP and HTTPS only) and fmt come from MIRELO_STATIC_PREFIX,
#     where scripts/build-release builds them from Debian's source packages;
#     fmt::fmt and CURL::libcurl are defined here, so that find_package finds
#     them already there;
#   - every other library is looked up as a static archive (OpenSSL, zlib and
#     the pkg-config ones: utf8proc, libuuid, and whatever else the build
#     links), with the libraries its pkg-config file lists for static links;
#   - libstdc++ and libgcc are linked in (-static-libstdc++ -static-libgcc),
#     and the executables are stripped.

option(MIRELO_STATIC "Link every library statically except the C library (the release binary)" OFF)
set(MIRELO_STATIC_PREFIX "" CACHE PATH "Where scripts/build-release put the static libcurl and fmt")
if(NOT MIRELO_STATIC)
  return()
endif()

foreach(archive lib/libcurl.a lib/libfmt.a include/curl/curl.h include/fmt/format.h)
  if(NOT EXISTS "${MIRELO_STATIC_PREFIX}/${archive}")
    message(FATAL_ERROR "MIRELO_STATIC needs ${archive} in MIRELO_STATIC_PREFIX (scripts/build-release builds it)")
  endif()
endforeach()

set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS ON)

add_library(fmt::fmt STATIC IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  IMPORTED_LOCATION "${MIRELO_STATIC_PREFIX}/lib/libfmt.a"
  INTERFACE_INCLUDE_DIRECTORIES "${MIRELO_STATIC_PREFIX}/include")

set(CURL_NO_CURL_CMAKE ON)
set(CURL_INCLUDE_DIR "${MIRELO_STATIC_PREFIX}/include" CACHE PATH "" FORCE)
set(CURL_LIBRARY "${MIRELO_STATIC_PREFIX}/lib/libcurl.a" CACHE FILEPATH "" FORCE)
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${MIRELO_STATIC_PREFIX}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${MIRELO_STATIC_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;Threads::Threads")

add_link_options(-static-libstdc++ -static-libgcc -s)

# After the whole directory is read: each pkg-config target made in it links
# the static archives of its library and of those its pkg-config file needs
# for a static link (minizip needs zlib, for example). The C library's parts
# stay as -l. (A pkg-config target made in a subdirectory still finds its
# static archive through the suffix above, only not its private libraries.)
function(mirelo_static_pkg_config_targets)
  get_property(targets DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "^PkgConfig::(.+)$")
      continue()
    endif()
    set(prefix ${CMAKE_MATCH_1})
    set(libraries)
    foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
      if(name MATCHES "^(c|m|dl|rt|pthread|util|resolv)$")
        list(APPEND libraries ${name})
        continue()
      endif()
      find_library(MIRELO_STATIC_LIBRARY_${name} NAMES lib${name}.a
        HINTS ${${prefix}_STATIC_LIBRARY_DIRS} REQUIRED)
      list(APPEND libraries ${MIRELO_STATIC_LIBRARY_${name}})
    endforeach()
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${libraries}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL mirelo_static_pkg_config_targets)
