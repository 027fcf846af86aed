/*
 * Turns address texts, a subject, a body and files into a MailMessage and hands it to SMTP,
 * sendmail or the desktop's mail client. composeMessage does the building for both ways out:
 * sendMailNow, which throws on failure, and MailSendJob::send, which reports through signals and
 * can be cancelled while it runs. Names are turned into addresses separately, by
 * resolveAddressText; composeMessage itself just splits the address texts it is given.
 */
#include "client/data/MailCompose.h"

#include "client/data/Names.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/mail/LocalMail.h"
#include "platform/mail/MailSettings.h"
#include "platform/mail/SmtpSender.h"
#include "platform/msg/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kesta::client {
namespace {

QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw MailError(QStringLiteral("Cannot read the file %1").arg(path));
  return QString::fromUtf8(f.readAll());
}

// The report's image tags pointed at the inline parts: a src that names one
// of the images becomes "cid:" and the image's content id.
QString withInlineImages(QString html, const QList<MailAttachment>& images) {
  static const QRegularExpression tag(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  // Group 1 is the "src=" part and group 2 the value with its quotes; groups 3, 4 and 5 hold the
  // bare name for double quotes, single quotes and no quotes, so at most one of them is filled.
  static const QRegularExpression src(QStringLiteral("(\\bsrc\\s*=\\s*)(\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
                                      QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype last = 0;
  auto it = tag.globalMatch(html);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += html.mid(last, m.capturedStart() - last);
    QString t = m.captured();
    const QRegularExpressionMatch s = src.match(t);
    if (s.hasMatch()) {
      QString name = s.captured(3);
      if (name.isEmpty()) name = s.captured(4);
      if (name.isEmpty()) name = s.captured(5);
      for (const MailAttachment& img : images)
        if (img.path == name) {  // path holds the report's name while matching
          // Group 2 alone is swapped, so the tag's other attributes survive: with the id
          // img1-a.png, src='a.png' becomes src="cid:img1-a.png". A name that matches no image
          // leaves the tag as it was.
          t.replace(s.capturedStart(2), s.capturedLength(2), QStringLiteral("\"cid:") + img.displayName + QLatin1Char('"'));
          break;
        }
    }
    out += t;
    last = m.capturedEnd();
  }
  out += html.mid(last);
  return out;
}

}  // namespace

QString personEmail(const QString& name) {
  const QString wanted = name.trimmed();
  if (wanted.isEmpty()) return {};
  try {
    db::TTable people;
    people.DatabaseName = QStringLiteral("Lookups");
    people.TableName = tableName(QStringLiteral("People"));
    people.ReadOnly = true;
    people.Open();
    db::TField* email = people.FindField(fieldName(QStringLiteral("_Email")));
    if (!email) return {};
    // The key lookup is the quick way. When it finds nothing, the scan below compares the first
    // field of the records one by one without regard to case, so "ann" still finds "Ann".
    if (people.FindKey({engine::Value(wanted.toStdString())})) return email->AsString().trimmed();
    for (people.First(); !people.Eof(); people.Next())
      if (people.Fields(0)->AsString().compare(wanted, Qt::CaseInsensitive) == 0) return email->AsString().trimmed();
  } catch (const std::exception& e) {
    // A failed lookup leaves a trace and falls through to the empty result, so callers cannot tell
    // it from a person without an address.
    ui::trace(QStringLiteral("Mail"), errorText(e));
  }
  return {};
}

QString resolveAddressText(const QString& text) {
  QStringList out;
  for (const QString& token : splitAddresses(text)) {
    if (token.contains(QLatin1Char('@'))) {
      out << token;
      continue;
    }
    // Each name is a lookup of its own that opens the People table again. An empty answer, also
    // after a failed lookup, keeps the token as typed.
    const QString address = personEmail(token);
    out << (address.isEmpty() ? token : address);
  }
  return out.join(QStringLiteral("; "));
}

namespace {

// The message; for the desktop's mail client without a sender (the client
// has its own) and without inline parts.
MailMessage composeMessage(const MailContent& c, const MailSetup& setup, bool forMailClient) {
  MailSender sender;
  if (!forMailClient) sender = resolveSender(setup.userEmail, setup.senderAddress, setup.fullName);
  MailMessage m;
  m.fromName = sender.name;
  m.fromAddress = sender.address;
  m.to = splitAddresses(c.to);
  m.cc = splitAddresses(c.cc);
  m.bcc = splitAddresses(c.bcc);
  m.subject = c.subject;
  m.body = c.body;

  // The report itself as the message, its images inline: an empty body, an
  // HTML report first and nothing else but its images.
  QList<MailAttachment> inlineImages;
  // The desktop's mail client is handed files, never a built message: the
  // report and its images go as attachments there.
  bool inlineReport = !forMailClient && c.body.isEmpty() && c.files.size() > 1 && !c.inlineImages.isEmpty();
  if (inlineReport) {
    const QString ext = QFileInfo(c.files.first()).suffix().toLower();
    inlineReport = ext == QLatin1String("htm") || ext == QLatin1String("html");
  }
  if (inlineReport) {
    // One file without a matching image undoes the whole inline plan: the loop ends and all files,
    // the report included, go as attachments.
    for (int i = 1; i < c.files.size() && inlineReport; ++i) {
      const ReportImage* found = nullptr;
      for (const ReportImage& img : c.inlineImages)
        if (img.path == c.files.at(i)) found = &img;
      if (!found) {
        inlineReport = false;
        break;
      }
      // A content id of its own for every image: its file name, numbered.
      const QString id = QStringLiteral("img%1-").arg(i) + safeFileNamePart(QFileInfo(found->path).fileName());
      // For now path carries the name the report uses and displayName the content id, the pair
      // withInlineImages works with; the real file paths are put in below.
      inlineImages.append({found->name, id});
    }
  }
  if (inlineReport) {
    m.body = withInlineImages(readText(c.files.first()), inlineImages);
    m.htmlBody = true;
    // inlineImages has no entry for the report at index 0, so file i belongs to id i - 1:
    // files.at(1) takes inlineImages.at(0).
    for (int i = 1; i < c.files.size(); ++i) m.images.append({c.files.at(i), inlineImages.at(i - 1).displayName});
  } else {
    for (const QString& f : c.files) m.attachments.append({f, QFileInfo(f).fileName()});
  }
  return m;
}

}  // namespace

MailContent mailContentOf(const ReportMail& mail) {
  MailContent content;
  content.to = mail.recipients.join(QStringLiteral("; "));
  content.subject = mail.subject;
  content.body = mail.body;
  content.files = mail.files;
  content.inlineImages = mail.images;
  return content;
}

MailMessage composeMailMessage(const MailContent& c, const MailSetup& setup) {
  return composeMessage(c, setup, false);
}

void sendMailNow(const MailContent& content, const MailSetup& setup, bool notification) {
  const int type = notification ? setup.notifyType : setup.mailType;
  // Just a user's mail that does not go by SMTP is meant for the mail client. A notification gets
  // a resolved sender and may carry its images inline even when sendmail takes it.
  const MailMessage m = composeMessage(content, setup, !notification && type != MailInfoType::Smtp);
  if (type == MailInfoType::Smtp) {
    SmtpSender smtp;
    smtp.server = setup.smtpServer;
    smtp.timeoutSeconds = setup.smtpTimeout > 0 ? setup.smtpTimeout : 120;
    smtp.encoding = setup.smtpEncoding;
    smtp.credentials = SmtpCredentials::read(setup.credentialsFile.isEmpty() ? SmtpCredentials::defaultFile()
                                                                              : setup.credentialsFile);
    ui::trace(QStringLiteral("SMTP"), QStringLiteral("Set Server: ") + smtp.server);
    ui::trace(QStringLiteral("SMTP"), QStringLiteral("Send Mail"));
    if (!smtp.send(m)) throw MailError(smtp.errorText());
    ui::trace(QStringLiteral("SMTP"), QStringLiteral("Mail Sent"));
    return;
  }
  if (notification)
    sendBySendmail(m, setup.smtpEncoding, setup.smtpTimeout > 0 ? setup.smtpTimeout : 120);
  else
    openInMailClient(m);
}

struct MailSendJob::Impl {
  // Points at the sender on the stack of a running send(), null otherwise; not owned.
  SmtpSender* smtp = nullptr;
};

MailSendJob::MailSendJob(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {}

MailSendJob::~MailSendJob() = default;

// Acts on a send in progress and does nothing otherwise. As send() blocks until the transport
// returns, the call comes from a slot that runs meanwhile, such as one on progress().
void MailSendJob::cancel() {
  if (d_->smtp) d_->smtp->cancel();
}

bool MailSendJob::send(const MailContent& content, const MailSetup& setup) {
  // A slot that runs during a send could call send() again; the second call is turned away without
  // an error() signal, and the first one goes on.
  if (running_) return false;
  MailMessage m;
  try {
    m = composeMailMessage(content, setup);
  } catch (const std::exception& e) {
    emit error(errorText(e));
    return false;
  }
  SmtpSender smtp;
  smtp.server = setup.smtpServer;
  smtp.timeoutSeconds = setup.smtpTimeout > 0 ? setup.smtpTimeout : 120;
  smtp.encoding = setup.smtpEncoding;
  smtp.credentials = SmtpCredentials::read(setup.credentialsFile.isEmpty() ? SmtpCredentials::defaultFile()
                                                                            : setup.credentialsFile);
  connect(&smtp, &SmtpSender::opened, this, &MailSendJob::opened);
  connect(&smtp, &SmtpSender::closed, this, &MailSendJob::closed);
  connect(&smtp, &SmtpSender::cancelledSend, this, &MailSendJob::cancelled);
  connect(&smtp, &SmtpSender::error, this, &MailSendJob::error);
  connect(&smtp, &SmtpSender::progress, this, [this](int percent, qint64) { emit progress(percent); });
  connect(&smtp, &SmtpSender::sending, this, &MailSendJob::sending);
  connect(&smtp, &SmtpSender::mailSent, this, &MailSendJob::sent);
  connect(&smtp, &SmtpSender::addressRejected, this, &MailSendJob::addressRejected);
  running_ = true;
  d_->smtp = &smtp;
  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Set Server: ") + smtp.server);
  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Send Mail"));
  bool ok = false;
  try {
    ok = smtp.send(m);
  } catch (const std::exception& e) {
    emit error(errorText(e));
  }
  // Cleared on success and after an exception alike, before smtp is destroyed, so that a late
  // cancel() cannot reach a dead object and the next send() is accepted.
  d_->smtp = nullptr;
  running_ = false;
  if (ok) ui::trace(QStringLiteral("SMTP"), QStringLiteral("Mail Sent"));
  return ok;
}

}  // namespace kesta::client
