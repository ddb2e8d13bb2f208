// QORExtension: the one extension object; carries the name "kelmiro.qor" and
// the script text, and makes a QORInstance per page.
#ifndef QOR_QOR_EXTENSION_H_
#define QOR_QOR_EXTENSION_H_

#include <common/extension.h>

namespace extension {
namespace qor {

class QORExtension : public common::Extension {
 public:
  QORExtension();
  ~QORExtension() override;

 private:
  common::Instance* CreateInstance() override;
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_EXTENSION_H_
