#pragma once

#include "platform/base/QtError.h"
#include <QString>
#include <stdexcept>

namespace kesta::os {

// A failure of an operating-system service, with the text shown to the user.
class OsError : public QtError {
 public:
  using QtError::QtError;
};

}  // namespace kesta::os
