#pragma once
// One running copy of the utility per user. The first copy holds a lock on
// a file of the user's configuration directory for as long as it lives (an
// open-file-description lock, so a crashed copy leaves nothing behind); a
// second copy finds the lock taken, asks the first to come to the front and
// ends.

#include <QString>

namespace kesta::utility {

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this is the only running copy (the lock is now held).
  bool acquire();
  // Asks the running copy to come to the front.
  void requestRaise();
  // In the running copy: true once after another copy asked.
  bool takeRaiseRequest();

  const QString& lockFile() const { return lockFile_; }

 private:
  QString lockFile_;
  QString raiseFile_;
  int fd_ = -1;
};

}  // namespace kesta::utility
