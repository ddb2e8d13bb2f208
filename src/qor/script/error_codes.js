// Error codes of native replies that the script tells apart. Every other code
// is a fault of the plugin itself and surfaces as UnknownError.
var EQORErrorCodes = Object.freeze({
  QOR_ERROR_NONE: 0,
  QOR_ERROR_OUT_OF_MEMORY: -12,
  QOR_ERROR_INVALID_PARAMETER: -22,
  QOR_ERROR_NO_DATA: -120,
  QOR_ERROR_NOT_SUPPORTED: -1073741822,
  QOR_ERROR_NOT_PERMITTED: -1,
  QOR_ERROR_API_FAILED: -51314688,
  QOR_ERROR_IPC_FAILED: -51314687,
});
