/*
 * Turns a server text and a mail into one libcurl transfer, and the transfer's outcome into
 * signals. send() first parses the server and builds the whole message in memory, so a bad server
 * text or mail fails before a connection is tried. An SmtpTransfer on the stack of send() then
 * holds the shared state while libcurl calls back: read() hands over message bytes, progress()
 * reports and lets a cancel through, and debug() watches the protocol lines. What debug() noted
 * helps send() choose the error text once the transfer has ended.
 */
#include "platform/mail/SmtpSender.h"

#include "platform/mail/MimeMessage.h"
#include "platform/msg/Trace.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace kesta {

namespace {
// The global set-up has to come before the first handle is made; call_once lets senders on several
// threads arrive here together.
void ensureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

QString addressRejectedText(const QString& address, const QString& reply) {
  return QStringLiteral("Cannot send mail to: ") + address + QStringLiteral("\r") + reply + QStringLiteral("\r\r");
}

SmtpAddress SmtpAddress::parse(const QString& server) {
  QString s = server.trimmed();
  SmtpAddress a;
  bool explicitScheme = false;
  if (s.startsWith(QLatin1String("smtps://"), Qt::CaseInsensitive)) {
    a.tls = true;
    a.port = 465;
    s = s.mid(8);
    explicitScheme = true;
  } else if (s.startsWith(QLatin1String("smtp://"), Qt::CaseInsensitive)) {
    s = s.mid(7);
    explicitScheme = true;
  }
  if (s.endsWith(QLatin1Char('/'))) s.chop(1);
  // A host name, an IPv4 address or a bracketed IPv6 address, and a port.
  static const QRegularExpression form(
      QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:([0-9]{1,5}))?$"));
  const auto m = form.match(s);
  if (!m.hasMatch())
    throw MailError(QStringLiteral("The SMTP server \"%1\" is not a host name, host:port or smtps://host:port.")
                        .arg(cleanHeaderText(server)));
  a.host = m.captured(1);
  if (!m.captured(4).isEmpty()) {
    // The pattern admits at most five digits, so toInt() cannot overflow; 0 and 65536 to 99999 are
    // refused here.
    a.port = m.captured(4).toInt();
    if (a.port < 1 || a.port > 65535)
      throw MailError(QStringLiteral("The SMTP server \"%1\" names no valid port.").arg(cleanHeaderText(server)));
    if (a.port == 465 && !explicitScheme) a.tls = true;
  }
  return a;
}

QString SmtpAddress::url() const {
  return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("smtps") : QStringLiteral("smtp"), host).arg(port);
}

// The state of one transfer, shared with libcurl's callbacks.
struct SmtpTransfer {
  SmtpSender* sender = nullptr;
  QByteArray data;
  qint64 offset = 0;
  // Starts at -1 so that the first report goes out even at 0 percent.
  int lastPercent = -1;
  QByteArray lastCommand;   // the last command line sent
  QByteArray lastReply;     // the last reply line received
  QByteArray rejectedRcpt;  // the address of a RCPT TO the server refused
  QByteArray rejectReply;
  bool greeted = false;
  bool dataStarted = false;

  // Copies at most what is left of the message; the 0 returned once offset reaches the end tells
  // libcurl that the upload is complete. The abort code ends the transfer with
  // CURLE_ABORTED_BY_CALLBACK, which send() reports as a cancel.
  static size_t read(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<SmtpTransfer*>(self);
    if (t->sender->cancelled_) return CURL_READFUNC_ABORT;
    if (!t->dataStarted) {
      t->dataStarted = true;
      emit t->sender->sending();
    }
    const qint64 n = qMin<qint64>(qint64(size * count), t->data.size() - t->offset);
    memcpy(buffer, t->data.constData() + t->offset, size_t(n));
    t->offset += n;
    return size_t(n);
  }

  static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<SmtpTransfer*>(self);
    // Counts the bytes handed to libcurl, not those the server confirmed: 5000 of 20000 give 25.
    // So 100 can be reported before the mail is accepted.
    const int percent = t->data.isEmpty() ? 100 : int(t->offset * 100 / t->data.size());
    if (percent != t->lastPercent) {
      t->lastPercent = percent;
      emit t->sender->progress(percent, t->offset);
    }
    // Events run before cancelled_ is read, so a click on Cancel handled here stops the transfer
    // in this same call. On another thread the application's events are left alone.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
      QCoreApplication::processEvents();
    return t->sender->cancelled_ ? 1 : 0;
  }

  // libcurl passes the text without a closing zero, so the size must be used. Commands and replies
  // arrive in turn, which lets a reply be matched with the command before it.
  static int debug(CURL*, curl_infotype type, char* text, size_t size, void* self) {
    auto* t = static_cast<SmtpTransfer*>(self);
    if (type == CURLINFO_HEADER_OUT) {
      t->lastCommand = QByteArray(text, qsizetype(size)).trimmed();
    } else if (type == CURLINFO_HEADER_IN) {
      const QByteArray line = QByteArray(text, qsizetype(size)).trimmed();
      t->lastReply = line;
      // A server also answers STARTTLS with 220, so the flag keeps opened() to the first greeting.
      if (!t->greeted && line.startsWith("220")) {
        t->greeted = true;
        emit t->sender->opened();
      }
      if (t->lastCommand.toUpper().startsWith("RCPT TO:") && line.size() >= 3 && (line[0] == '4' || line[0] == '5') &&
          t->rejectedRcpt.isEmpty()) {
        QByteArray address = t->lastCommand.mid(8).trimmed();
        if (address.startsWith('<')) address = address.mid(1, address.indexOf('>') - 1);
        t->rejectedRcpt = address;
        t->rejectReply = line;
      }
    }
    return 0;
  }
};

SmtpSender::SmtpSender(QObject* parent) : QObject(parent) {}

void SmtpSender::fail(const QString& text) {
  // Stored before the signal, so that a slot can already read errorText().
  errorText_ = text;
  emit error(text);
}

bool SmtpSender::send(const MailMessage& message) {
  ensureCurl();
  // A cancel() made before send() starts is forgotten here.
  cancelled_ = false;
  errorText_.clear();
  SmtpTransfer t;
  t.sender = this;
  SmtpAddress address;
  try {
    address = SmtpAddress::parse(server);
    if (message.fromAddress.isEmpty()) throw MailError(QStringLiteral("The mail has no sender address."));
    if (message.to.isEmpty() && message.cc.isEmpty() && message.bcc.isEmpty())
      throw MailError(QStringLiteral("The mail has no recipient."));
    MimeOptions options;
    options.encoding = encoding;
    t.data = buildMimeMessage(message, options);
  } catch (const MailError& e) {
    fail(e.message());
    return false;
  }

  CURL* curl = curl_easy_init();
  if (!curl) {
    fail(QStringLiteral("The mail library cannot start."));
    return false;
  }
  // The URL's path is the name given in EHLO.
  QByteArray helo = QUrl::toPercentEncoding(QSysInfo::machineHostName());
  if (helo.isEmpty()) helo = "localhost";
  const QByteArray url = address.url().toUtf8() + "/" + helo;
  const QByteArray from = "<" + message.fromAddress.toUtf8() + ">";
  curl_slist* rcpt = nullptr;
  // An address that stands in two of the lists is added twice.
  for (const QStringList* list : {&message.to, &message.cc, &message.bcc})
    for (const QString& a : *list) rcpt = curl_slist_append(rcpt, ("<" + a.toUtf8() + ">").constData());
  const QByteArray user = credentials.user.toUtf8();
  const QByteArray password = credentials.password.toUtf8();
  const QByteArray ca = caFile.toUtf8();
  const long timeout = timeoutSeconds > 0 ? timeoutSeconds : 120;

  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // libcurl can announce this size in MAIL FROM, so a server with a size limit may refuse early.
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.data.size()));
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &SmtpTransfer::read);
  curl_easy_setopt(curl, CURLOPT_READDATA, &t);
  // Without this libcurl does not call progress(), and a cancel would go unseen between reads.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &SmtpTransfer::progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // The debug callback runs only in verbose mode; without it there would be no opened(), no
  // refused address and no server reply in the error text.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &SmtpTransfer::debug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
  // Nothing moving for the time-out ends the transfer too.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
  // TRY carries on unencrypted when the server has no STARTTLS; ALL fails with
  // CURLE_USE_SSL_FAILED, which has its own text below.
  if (!address.tls) curl_easy_setopt(curl, CURLOPT_USE_SSL, long(credentials.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
  if (!credentials.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
  }

  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Connect: ") + address.url());
  const CURLcode rc = curl_easy_perform(curl);
  // libcurl does not copy the recipient list, so it may be freed only after the transfer.
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  // Sent after a failed connection too, so closed() can come without opened().
  emit closed();

  if (rc == CURLE_OK) {
    emit progress(100, t.data.size());
    emit mailSent();
    return true;
  }
  // Comes after the success test, so a cancel that arrives too late still counts as sent, and
  // before the other errors, so a cancelled send is not reported as a server fault.
  if (cancelled_ || rc == CURLE_ABORTED_BY_CALLBACK) {
    errorText_ = QStringLiteral("Cancelled");
    emit cancelledSend();
    emit error(errorText_);
    return false;
  }
  // Tested before the result code, which would not name the address. errorText() is still empty
  // while addressRejected() runs; fail() sets it afterwards.
  if (!t.rejectedRcpt.isEmpty()) {
    const QString a = QString::fromUtf8(t.rejectedRcpt), reply = QString::fromUtf8(t.rejectReply);
    emit addressRejected(a, reply);
    fail(addressRejectedText(a, reply));
    return false;
  }
  QString text;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      text = QStringLiteral("The SMTP server %1 did not answer within %2 seconds.").arg(address.url()).arg(timeout);
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      text = QStringLiteral("Cannot connect to the SMTP server %1: %2")
                 .arg(address.url(), QString::fromUtf8(curl_easy_strerror(rc)));
      break;
    case CURLE_USE_SSL_FAILED:
      text = QStringLiteral("The SMTP server %1 offers no encrypted connection; the log-in is not sent without one.")
                 .arg(address.url());
      break;
    case CURLE_LOGIN_DENIED:
      text = QStringLiteral("The SMTP server %1 refused the log-in.").arg(address.url());
      break;
    default:
      text = QStringLiteral("Mail to the SMTP server %1 failed: %2").arg(address.url(), QString::fromUtf8(curl_easy_strerror(rc)));
  }
  // Adds the server's own reason, such as a 535 line after a refused log-in; a last reply of 2xx
  // or 3xx explains nothing and is left out.
  if (!t.lastReply.isEmpty() && (t.lastReply[0] == '4' || t.lastReply[0] == '5'))
    text += QStringLiteral("\r") + QString::fromUtf8(t.lastReply);
  fail(text);
  return false;
}

}  // namespace kesta
