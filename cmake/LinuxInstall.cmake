# Where a Linux system keeps each artefact (cmake --install, and the Debian packages through it):
# the plug-in bundles where hosts look for them, the presets where VST3 hosts list them, the
# programs with their manual pages, menu entry, icon and AppStream data, and the manual.

set(CORVALISK_ARTEFACTS "${CMAKE_BINARY_DIR}/CORVALISK_artefacts/${CMAKE_BUILD_TYPE}")
install(DIRECTORY "${CORVALISK_ARTEFACTS}/VST3/CORVALISK.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${CORVALISK_ARTEFACTS}/LV2/CORVALISK.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "${CORVALISK_ARTEFACTS}/Standalone/CORVALISK" DESTINATION bin RENAME corvalisk)
install(TARGETS corvalisk-render RUNTIME DESTINATION bin)
install(DIRECTORY "${CORVALISK_VST3_PRESETS}/" DESTINATION share/vst3/presets/mondevolti/CORVALISK
    FILES_MATCHING PATTERN "*.vstpreset")

set(packaging "${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux")
install(FILES "${packaging}/org.mondevolti.corvalisk.desktop" DESTINATION share/applications)
install(FILES "${packaging}/org.mondevolti.corvalisk.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${packaging}/org.mondevolti.corvalisk.metainfo.xml" DESTINATION share/metainfo)
configure_file("${packaging}/corvalisk.1.in" "${CMAKE_BINARY_DIR}/man/corvalisk.1" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/man/corvalisk.1" DESTINATION share/man/man1)
if(CORVALISK_HELP2MAN)
    install(FILES "${CMAKE_BINARY_DIR}/man/corvalisk-render.1" DESTINATION share/man/man1)
endif()
if(CORVALISK_PANDOC)
    install(FILES "${CMAKE_BINARY_DIR}/manual/manual.html" DESTINATION share/doc/corvalisk)
endif()
