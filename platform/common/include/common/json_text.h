// Compact JSON text of a picojson value, written without the JSON library's
// serialiser and byte for byte what its compact serialise() gives.
//
// Every reply of the dispatch passes through here. The library's serialiser
// writes one character at a time through an iterator and formats every number
// with snprintf; for the short replies of most calls that costs about as much
// as parsing the message.
#ifndef COMMON_JSON_TEXT_H_
#define COMMON_JSON_TEXT_H_

#include <picojson.h>

#include <string>

namespace common {

// Appends the compact text of `value` to `text`.
void AppendJsonText(const picojson::value& value, std::string& text);

// The compact text of an object, such as a reply.
std::string JsonText(const picojson::object& object);

}  // namespace common

#endif  // COMMON_JSON_TEXT_H_
