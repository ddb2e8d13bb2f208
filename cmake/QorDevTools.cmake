# Developer tools, component 'devtools': the Node host and the browser
# emulator (the addon is installed by host/), the TypeScript declarations, the
# promise layer for apps (sdk/) and the documentation. The host needs the
# stand-ins (component 'platform') and finds the product through
# QOR_LIBRARY_PATH.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/host/ DESTINATION ${QOR_INSTALL_DEVDIR}/host
        COMPONENT devtools
        PATTERN "src" EXCLUDE
        PATTERN "bin" EXCLUDE
        PATTERN "node_modules" EXCLUDE
        PATTERN "CMakeLists.txt" EXCLUDE
        PATTERN "*.cmake" EXCLUDE)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/host/bin/qor-run ${CMAKE_SOURCE_DIR}/host/bin/qor-emulator
                 ${CMAKE_SOURCE_DIR}/host/bin/qor-new
        DESTINATION ${QOR_INSTALL_DEVDIR}/host/bin COMPONENT devtools)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/types/ DESTINATION ${QOR_INSTALL_DEVDIR}/types
        COMPONENT devtools)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${QOR_INSTALL_DEVDIR}/docs
        COMPONENT devtools)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sdk/ DESTINATION ${QOR_INSTALL_DEVDIR}/sdk
        COMPONENT devtools)
