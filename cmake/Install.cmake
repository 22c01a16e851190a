# cmake --install BUILD --prefix DIR: the program, the command-line tool, the simulator,
# the driver libraries, the manual, and a desktop entry with its icon.
# The driver libraries go to lib/, where the program looks for a bare library name
# after its own folder; the manual to the documentation folder, where Help looks after
# the current folder's and the program's own "Doku".
include(GNUInstallDirs)
set(KESTREL_DOC_DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrel-canopen)
set(KESTREL_ICON_DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

# Help finds the installed manual relative to the program, wherever the prefix is.
file(RELATIVE_PATH _kestrel_doc_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KESTREL_DOC_DESTINATION})
target_compile_definitions(kestrel_app PRIVATE KESTREL_DOC_FROM_BIN="${_kestrel_doc_from_bin}")

install(TARGETS kestrel-canopen kestrel-cli kestrel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrel_qtcan kestrel_slcan kestrel_simcan kestrel_recorderchart LIBRARY DESTINATION lib)

# What ./dev builds for what it starts: the window with the driver libraries its settings can
# choose (./dev run), and everything installed (./dev install); ./dev build and test build all.
add_custom_target(window)
add_dependencies(window kestrel-canopen kestrel_qtcan kestrel_slcan kestrel_simcan kestrel_recorderchart)
add_custom_target(installable)
add_dependencies(installable kestrel-canopen kestrel-cli kestrel-sim kestrel_qtcan kestrel_slcan kestrel_simcan kestrel_recorderchart manual)
install(FILES ${KESTREL_MANUAL_PDF} DESTINATION ${KESTREL_DOC_DESTINATION})
install(FILES README.md docs/bus-description.md DESTINATION ${KESTREL_DOC_DESTINATION})
install(FILES src/ui/resources/kestrel-canopen.svg DESTINATION ${KESTREL_ICON_DESTINATION})

# The desktop entry names the program and icon by their installed paths, known only at install time.
set(_kestrel_desktop ${CMAKE_BINARY_DIR}/install/kestrel-canopen.desktop)
install(CODE "
    set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    file(READ \"${PROJECT_SOURCE_DIR}/src/ui/resources/kestrel-canopen.desktop.in\" _entry)
    string(REPLACE \"@KESTREL_BIN@\" \"\${_prefix}/${CMAKE_INSTALL_BINDIR}\" _entry \"\${_entry}\")
    string(REPLACE \"@KESTREL_ICON@\" \"\${_prefix}/${KESTREL_ICON_DESTINATION}/kestrel-canopen.svg\" _entry \"\${_entry}\")
    file(WRITE \"${_kestrel_desktop}\" \"\${_entry}\")
")
install(FILES ${_kestrel_desktop} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

# Installs into an empty folder and uses the result from elsewhere.
add_test(NAME install_tree
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/install/check)
set_tests_properties(install_tree PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
