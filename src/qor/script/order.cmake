# The script text is these files joined in this order; they share one scope,
# as the runtime evaluates the text.
set(QOR_SCRIPT_FILES
  enums.js
  service_data_tag_types.js
  error_codes.js
  header.js
  caller.js
  manager.js
  exports.js
)
