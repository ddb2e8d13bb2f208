# The script text is these files joined in this order; they share one scope,
# as the runtime evaluates the text.
set(QOR_SCRIPT_FILES
  enums.js
  service_data_tag_types.js
  error_codes.js
  header.js
  caller.js
  source_control.js
  service_navigation.js
  av_control.js
  video_control.js
  lock_control.js
  criteria_helper.js
  navigation_criteria.js
  service_data.js
  listener_manager.js
  signal_subscriber.js
  service_storage.js
  manager.js
  exports.js
)
