/*
 * Hooks the plugin into the common framework: the factory returns a QORExtension, which sets its
 * name and script source and creates a QORInstance for each page.
 */
#include "qor/qor_extension.h"

#include "qor/qor_api_js.h"
#include "qor/qor_instance.h"

namespace common {

Extension* CreateExtension() { return new extension::qor::QORExtension(); }

}  // namespace common

namespace extension {
namespace qor {

QORExtension::QORExtension() {
  SetExtensionName("kelmiro.qor");
  SetJavaScriptAPI(kSource_qor_api);
}

QORExtension::~QORExtension() = default;

common::Instance* QORExtension::CreateInstance() { return new QORInstance(); }

}  // namespace qor
}  // namespace extension
