# What users read: the musicians' manual (its pictures drawn by this build, the page made with
# pandoc) and corvalisk-render's manual page (help2man, from --help).

set(CORVALISK_MANUAL_DIR "${CMAKE_BINARY_DIR}/manual")
add_custom_command(OUTPUT "${CORVALISK_MANUAL_DIR}/pictures.drawn"
    COMMAND corvalisk-manual-pictures "${CORVALISK_MANUAL_DIR}/pictures"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CORVALISK_MANUAL_DIR}/pictures.drawn"
    DEPENDS corvalisk-manual-pictures
    COMMENT "Drawing the manual's pictures")

find_program(CORVALISK_PANDOC pandoc)
if(CORVALISK_PANDOC)
    # One page that holds its pictures and style, for the packages and the Windows installer.
    add_custom_command(OUTPUT "${CORVALISK_MANUAL_DIR}/manual.html"
        COMMAND "${CORVALISK_PANDOC}" --standalone --self-contained --toc --toc-depth=1
            "--metadata=subtitle:A band-pass parallel dynamics processor, version ${PROJECT_VERSION}"
            "--css=${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.css" "--resource-path=${CORVALISK_MANUAL_DIR}"
            -o "${CORVALISK_MANUAL_DIR}/manual.html" "${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md"
        DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.md" "${CMAKE_CURRENT_SOURCE_DIR}/docs/manual.css"
            "${CORVALISK_MANUAL_DIR}/pictures.drawn"
        COMMENT "Making the manual with pandoc")
    add_custom_target(corvalisk_manual ALL DEPENDS "${CORVALISK_MANUAL_DIR}/manual.html")
else()
    message(STATUS "pandoc not found: the manual's pictures are drawn, the page is not made")
    add_custom_target(corvalisk_manual ALL DEPENDS "${CORVALISK_MANUAL_DIR}/pictures.drawn")
endif()

find_program(CORVALISK_HELP2MAN help2man)
if(CORVALISK_HELP2MAN)
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/man/corvalisk-render.1"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
        COMMAND "${CORVALISK_HELP2MAN}" --no-info --version-string=${PROJECT_VERSION} "--source=Corvalisk ${PROJECT_VERSION}"
            "--include=${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/corvalisk-render.h2m"
            -o "${CMAKE_BINARY_DIR}/man/corvalisk-render.1" $<TARGET_FILE:corvalisk-render>
        DEPENDS corvalisk-render "${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/corvalisk-render.h2m"
        COMMENT "Writing corvalisk-render's manual page")
    add_custom_target(corvalisk_render_man ALL DEPENDS "${CMAKE_BINARY_DIR}/man/corvalisk-render.1")
endif()
