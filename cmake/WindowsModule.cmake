# What the Windows builds need beyond the shared setup: the image libraries that Debian's
# JUCE expects from the system and the parsers (static, from scripts/windows-deps.sh), the
# version resource, and runtimes linked in so that the DLL depends on Windows' own DLLs only.

find_library(CORVALISK_ZLIB NAMES libz.a REQUIRED)   # the import library's symbols would clash
find_library(CORVALISK_PNG NAMES libpng16.a libpng.a REQUIRED)
find_library(CORVALISK_JPEG NAMES libjpeg.a REQUIRED)
find_path(CORVALISK_IMAGE_INCLUDES png.h REQUIRED)

# Expat is linked in statically: its headers must not declare the functions as DLL imports.
target_compile_definitions(corvalisk_state PUBLIC XML_STATIC)

set(CORVALISK_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

function(corvalisk_add_windows_libraries target)
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../windows/include"
        "${CORVALISK_IMAGE_INCLUDES}")
    target_link_libraries(${target} PRIVATE "${CORVALISK_PNG}" "${CORVALISK_JPEG}" "${CORVALISK_ZLIB}")
    target_link_options(${target} PUBLIC ${CORVALISK_STATIC_RUNTIME}) # and every executable linking it
endfunction()

configure_file("${CMAKE_CURRENT_LIST_DIR}/../windows/CORVALISK.rc.in" "${CMAKE_BINARY_DIR}/CORVALISK.rc" @ONLY)
target_sources(CORVALISK_VST3 PRIVATE "${CMAKE_BINARY_DIR}/CORVALISK.rc")
target_link_options(CORVALISK_VST3 PRIVATE ${CORVALISK_STATIC_RUNTIME})
