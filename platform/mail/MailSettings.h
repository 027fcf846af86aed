#pragma once
// The mail settings of section "Mail": read from the system settings file,
// then from the user's personal settings when those say "Private"=1 (they
// win then). The SMTP log-in password lives only in the user's own
// credentials file, readable by the user alone.

#include <QString>

namespace kesta {

class TIniMemo;

struct MailInfoType {
  enum Transport { Disabled = 0, Mapi = 1, Smtp = 2 };
  enum Encoding { Mime = 0, UUEncode = 1 };

  int mailType = Mapi;
  int notifyType = Mapi;
  QString smtpServer;
  int smtpEncoding = Mime;
  int smtpTimeout = 120;  // seconds
  bool isPrivate = false;
  // The sender address of users without one of their own; system settings
  // only ("SenderAddress").
  QString senderAddress;

  // A settings memo backed by a file is read afresh.
  void read(TIniMemo& systemSettings, TIniMemo* personalSettings);
  // Writes the four shared keys (and "Private" when personal) to one memo.
  void write(TIniMemo& settings, bool personal) const;
};

// The SMTP log-in of one user. Stored in a file of its own (never in the
// shared settings file), created readable and writable by its owner only.
struct SmtpCredentials {
  QString user;
  QString password;

  bool isEmpty() const { return user.isEmpty(); }

  // The default place: "KestaMail.ini" beside the user's own settings
  // (registry.ini).
  static QString defaultFile();
  // A missing file gives empty credentials; a file that others may read is
  // first made private to its owner.
  static SmtpCredentials read(const QString& file);
  // Throws MailError when the file cannot be written.
  void write(const QString& file) const;
};

}  // namespace kesta
