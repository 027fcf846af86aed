#pragma once
// The process-wide template and mail settings, read at login from the system
// settings and, when the user keeps private ones, from the user's memo.

#include "shared/TIniMemo.h"

namespace kesta {

struct TemplateInfoType {
  QString printTemplate = QStringLiteral("Default.htm");
  QString mailTemplate = QStringLiteral("Default.htm");
  bool mailImages = true;
  bool mailAttach = false;
  QString notifyTemplate = QStringLiteral("Default.htm");
  bool notifyImages = true;
  bool notifyAttach = false;
  QString textTemplate = QStringLiteral("Default.txt");
  QString rtfTemplate = QStringLiteral("Default.rtf");
  QString htmlTemplate = QStringLiteral("Default.htm");

  // Reads section [Templates]; a missing key takes the default above.
  void read(TIniMemo& ini);
  void write(TIniMemo& ini) const;
};

struct MailInfoType {
  int mailType = 1;
  int notifyType = 1;
  QString smtpServer;
  int smtpEncoding = 0;
  int smtpTimeout = 120;

  // Reads section [Mail]; a file-backed store is refreshed first.
  void read(TIniMemo& ini);
  void write(TIniMemo& ini) const;
};

}  // namespace kesta
