# The script text: the core files, in the order below, then every other .js
# file of this folder in name order, then the export. The joined files share
# one scope, as the runtime evaluates the text; the core defines everything
# the class files use, so a new class file is picked up without an entry here.
set(QOR_SCRIPT_CORE_FILES
  enums.js
  service_data_tag_types.js
  error_codes.js
  header.js
  caller.js
  core.js
  manager.js
)
set(QOR_SCRIPT_LAST_FILES
  exports.js
)
file(GLOB QOR_SCRIPT_CLASS_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
     ${CMAKE_CURRENT_LIST_DIR}/*.js)
list(SORT QOR_SCRIPT_CLASS_FILES)
list(REMOVE_ITEM QOR_SCRIPT_CLASS_FILES ${QOR_SCRIPT_CORE_FILES} ${QOR_SCRIPT_LAST_FILES})
set(QOR_SCRIPT_FILES ${QOR_SCRIPT_CORE_FILES} ${QOR_SCRIPT_CLASS_FILES} ${QOR_SCRIPT_LAST_FILES})
