# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries of the target: the MinGW sysroot, then our cached static builds.
set(CORVALISK_MINGW_DEPS "$ENV{HOME}/.cache/corvalisk/mingw-w64-deps" CACHE PATH "Static libpng and libjpeg for MinGW")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${CORVALISK_MINGW_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake package (and its Linux juceaide) come from the build machine's Debian
# package, in a multiarch folder that a Windows target does not search.
if(NOT JUCE_DIR)
    execute_process(COMMAND dpkg -L juce-modules-source OUTPUT_VARIABLE juce_files OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "[^\n]*/JUCEConfig\\.cmake" juce_config "${juce_files}")
    get_filename_component(juce_dir "${juce_config}" DIRECTORY)
    set(JUCE_DIR "${juce_dir}" CACHE PATH "JUCE's CMake package")
endif()
