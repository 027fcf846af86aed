/*
 * Runs a local SMTP server script as a child process, reads back the mails it leaves in a
 * temporary directory, and turns raw mail bytes into plain Qt values through GMime. The server's
 * constructor picks a port, starts the script and waits for READY on its output; mails() then
 * reads the numbered files, and parseMail() takes the raw bytes of one of them. A test has to
 * check started() first, because a failed start throws nothing and only leaves a text in
 * startError(). The file helpers at the end report no errors either.
 */
#include "MailTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace kesta::test {

// Binds to port 0, so the system picks a free port, which getsockname then reads back.
int listenLocal(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  // The tests run left to right, so nothing is bound to a failed socket. On failure *port keeps
  // the caller's value.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Returns 0 when no socket could be opened, since port then keeps its first value.
int freePort() {
  int port = 0;
  const int fd = listenLocal(&port);
  if (fd >= 0) ::close(fd);
  return port;
}

TestSmtpServer::TestSmtpServer(const SmtpServerOptions& o) {
  port_ = freePort();
  QStringList args = {QStringLiteral(KESTA_SMTP_SERVER_SCRIPT), QStringLiteral("--port"), QString::number(port_),
                      QStringLiteral("--out"), dir_.path()};
  for (const QString& r : o.refuse) args << QStringLiteral("--refuse") << r;
  if (!o.cert.isEmpty()) args << QStringLiteral("--cert") << o.cert << QStringLiteral("--key") << o.key;
  if (o.smtps) args << QStringLiteral("--smtps");
  if (!o.auth.isEmpty()) args << QStringLiteral("--auth") << o.auth;
  // Standard error stays apart from the output searched for READY and is added only to the error
  // text.
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start(QStringLiteral(KESTA_MAIL_PYTHON), args);
  QElapsedTimer timer;
  timer.start();
  QByteArray out;
  // Waits up to 20 seconds in slices of 200 ms, and stops early when the script has ended.
  while (timer.elapsed() < 20000 && process_.state() != QProcess::NotRunning) {
    process_.waitForReadyRead(200);
    // The output is gathered over all reads, since READY may arrive in two pieces.
    out += process_.readAllStandardOutput();
    if (out.contains("READY")) {
      started_ = true;
      return;
    }
  }
  // Reached on a timeout or an early exit; what the script printed on both channels tells why.
  error_ = QString::fromLocal8Bit(out + process_.readAllStandardError());
}

TestSmtpServer::~TestSmtpServer() {
  if (process_.state() != QProcess::NotRunning) {
    // Closing the script's input comes first and gives it five seconds to end by itself; only then
    // is it killed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }
}

QList<ReceivedMail> TestSmtpServer::mails() const {
  QList<ReceivedMail> list;
  // The mails are numbered from 1 without gaps: with 1.eml and 2.eml there, the missing 3.eml ends
  // the list.
  for (int i = 1;; ++i) {
    const QString base = dir_.path() + QStringLiteral("/%1").arg(i);
    if (!QFile::exists(base + QStringLiteral(".eml"))) break;
    ReceivedMail m;
    m.raw = readFile(base + QStringLiteral(".eml"));
    // The first line of the .env file is the envelope sender and each further line a recipient, so
    // BCC addresses show up here.
    QStringList env = QString::fromUtf8(readFile(base + QStringLiteral(".env"))).split(u'\n', Qt::SkipEmptyParts);
    m.mailFrom = env.value(0);
    m.rcptTo = env.mid(1);
    list.append(m);
  }
  return list;
}

namespace {
// The list may be null, which gives an empty result; address groups are left out.
QStringList addresses(InternetAddressList* list) {
  QStringList out;
  for (int i = 0; list && i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(a))
      out << QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
  }
  return out;
}

// Walks multiparts recursively and adds only leaf parts, so the parts keep their order in the
// mail. An object that is neither, such as an embedded message, is skipped.
void collect(GMimeObject* obj, QList<MailPart>& parts) {
  if (GMIME_IS_MULTIPART(obj)) {
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) collect(g_mime_multipart_get_part(mp, i), parts);
    return;
  }
  if (!GMIME_IS_PART(obj)) return;
  GMimePart* part = GMIME_PART(obj);
  MailPart p;
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(obj));
  p.contentType = QByteArray(type).toLower();
  g_free(type);
  const char* enc = g_mime_object_get_header(obj, "Content-Transfer-Encoding");
  p.transferEncoding = QByteArray(enc ? enc : "").trimmed().toLower();
  p.fileName = QString::fromUtf8(g_mime_part_get_filename(part));
  p.contentId = QString::fromUtf8(g_mime_object_get_content_id(obj));
  GMimeStream* mem = g_mime_stream_mem_new();
  // Writing through the wrapper undoes the transfer encoding, so data holds the decoded bytes.
  if (GMimeDataWrapper* w = g_mime_part_get_content(part)) g_mime_data_wrapper_write_to_stream(w, mem);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  // The bytes are copied here because the array belongs to the stream released next.
  p.data = QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
  g_object_unref(mem);
  parts.append(p);
}
}  // namespace

ParsedMail parseMail(const QByteArray& raw) {
  static bool initialised = false;
  if (!initialised) {
    g_mime_init();
    initialised = true;
  }
  ParsedMail m;
  // Looks for the blank line with CRLF ends first, then with bare LF; without either the header
  // block stays empty.
  int end = raw.indexOf("\r\n\r\n");
  if (end < 0) end = raw.indexOf("\n\n");
  m.headerBlock = raw.left(end);
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), raw.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  if (msg) {
    // The Subject header unfolded and decoded word by word.
    QByteArray subject;
    bool inSubject = false;
    for (const QByteArray& line : m.headerBlock.split('\n')) {
      const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
      // A line that starts with a blank continues the one before: "Subject: a" and " b" give " a
      // b".
      if (inSubject && (l.startsWith(' ') || l.startsWith('\t'))) {
        subject += l;
        continue;
      }
      inSubject = l.toLower().startsWith("subject:");
      if (inSubject) subject = l.mid(8);
    }
    // Adjacent encoded words join without the blanks between them.
    static const QRegularExpression word(QStringLiteral("=\\?utf-8\\?([bq])\\?([^?]*)\\?=(\\s+(?==\\?))?"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromLatin1(subject.trimmed());
    // Collected as bytes and decoded at the end, so a UTF-8 character split over two encoded words
    // still comes out whole.
    QByteArray out;
    int pos = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
      const auto w = it.next();
      out += text.mid(pos, w.capturedStart() - pos).toUtf8();
      const QByteArray data = w.captured(2).toLatin1();
      if (w.captured(1).toLower() == QLatin1String("b")) {
        out += QByteArray::fromBase64(data);
      } else {
        // In the Q form "_" is a blank and "=C3" a byte, so "a_=C3=A9" becomes "a %C3%A9" and
        // percent decoding gives "a é".
        out += QByteArray::fromPercentEncoding(QByteArray(data).replace('_', ' ').replace('=', '%'));
      }
      pos = w.capturedEnd();
    }
    out += text.mid(pos).toUtf8();
    m.subject = QString::fromUtf8(out);
    m.to = addresses(g_mime_message_get_to(msg));
    m.cc = addresses(g_mime_message_get_cc(msg));
    m.bcc = addresses(g_mime_message_get_bcc(msg));
    InternetAddressList* from = g_mime_message_get_from(msg);
    if (from && internet_address_list_length(from) > 0) {
      InternetAddress* a = internet_address_list_get_address(from, 0);
      m.fromName = QString::fromUtf8(internet_address_get_name(a));
      if (INTERNET_ADDRESS_IS_MAILBOX(a))
        m.fromAddress = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    }
    GMimeObject* body = g_mime_message_get_mime_part(msg);
    char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(body));
    m.topType = QByteArray(type).toLower();
    g_free(type);
    collect(body, m.parts);
    g_object_unref(msg);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return m;
}

bool makeTestCertificate(const QString& dir, QString* cert, QString* key) {
  const QString openssl = QStringLiteral(KESTA_OPENSSL);
  // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing.
  if (openssl.isEmpty() || openssl.endsWith(QLatin1String("NOTFOUND"))) return false;
  *cert = dir + QStringLiteral("/cert.pem");
  *key = dir + QStringLiteral("/key.pem");
  QProcess p;
  p.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *cert,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
  // The file is checked as well as the exit code. *cert and *key are already set by now, even when
  // this returns false.
  return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(*cert);
}

// Replaces an existing file. The directory has to exist, as a failed open is passed over in
// silence.
void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(data);
}

// A missing file reads as empty, so a caller can't tell it from an empty one.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace kesta::test
