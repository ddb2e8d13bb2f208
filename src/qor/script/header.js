// The runtime's script utilities: native_ carries commands to the native side
// and brings back what it posts, validator_ checks arguments before anything
// is sent.
var native_ = new xwalk.utils.NativeManager(extension);
var validator_ = xwalk.utils.validator;
var types_ = validator_.Types;
