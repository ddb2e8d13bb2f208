# Component 'web': the emulator page as static files, for any static file
# server: the page, its panel and runtime, the host's modules it shares with
# Node, and the WebAssembly module with its loader. The layout is the one
# qor-emulator serves under /__qor__/web/ (host/emulator/web_files.js); a
# test installs this component and compares the two.
#   cmake --install build/wasm --component web --prefix OUT
#   -> OUT/${QOR_INSTALL_DEVDIR}/web/index.html
set(qor_web_dir ${QOR_INSTALL_DEVDIR}/web)
set(qor_public ${CMAKE_SOURCE_DIR}/host/emulator/public)
install(FILES ${qor_public}/shell.html DESTINATION ${qor_web_dir} RENAME index.html COMPONENT web)
install(FILES ${qor_public}/app_files.js DESTINATION ${qor_web_dir} COMPONENT web)
install(DIRECTORY ${qor_public}/panel/ DESTINATION ${qor_web_dir}/panel COMPONENT web)
install(FILES ${qor_public}/in_page.js ${qor_public}/page_runtime.js ${qor_public}/static_open.js
              ${CMAKE_SOURCE_DIR}/host/emulator/controller.js ${CMAKE_SOURCE_DIR}/host/emulator/errors.js
        DESTINATION ${qor_web_dir}/emulator COMPONENT web)
foreach(name scenario script_tables object_families wasm_backend controls page_log xwalk_utils
             web_api_exception)
  install(FILES ${CMAKE_SOURCE_DIR}/host/lib/${name}.js DESTINATION ${qor_web_dir}/lib COMPONENT web)
endforeach()
install(FILES ${QOR_LIB_DIR}/qor.js ${QOR_LIB_DIR}/qor.wasm ${CMAKE_SOURCE_DIR}/platform/qor-api/data/services.json
        DESTINATION ${qor_web_dir}/wasm COMPONENT web)
