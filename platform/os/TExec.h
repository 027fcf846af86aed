#pragma once
// TExec starts another program and reports how that went in the result codes
// and messages the programs show. The started program is not waited for.

#include "platform/os/Launcher.h"

#include <QObject>
#include <QString>
#include <cstdint>

namespace kesta::os {

class TExec : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString ProgName MEMBER ProgName)
  Q_PROPERTY(QString ProgParams MEMBER ProgParams)
  Q_PROPERTY(int Returncode READ returncode)
  Q_PROPERTY(int Reasoncode READ reasoncode)
  Q_PROPERTY(int Instance READ instance)
  Q_PROPERTY(QString Message READ message)

 public:
  using QObject::QObject;

  QString ProgName;
  QString ProgParams;  // split like a command line; no shell is involved
  ShowState Show = ShowState::Normal;
  QString WorkingDirectory;

  // Starts the program: Returncode 0 and Instance set on success; on failure
  // Returncode 1, Reasoncode the result code and Message its text.
  void execute();

  int returncode() const { return returncode_; }
  int reasoncode() const { return reasoncode_; }
  int instance() const { return instance_; }
  QString message() const { return message_; }

  // The failure text of a result code below 32.
  static QString messageForCode(int code);

 private:
  uint16_t returncode_ = 0;
  uint16_t reasoncode_ = 0;
  uint16_t instance_ = 0;
  QString message_;
};

}  // namespace kesta::os
