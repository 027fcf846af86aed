/*
 * Builds the complete text of a mail, headers and body, as bytes with CRLF line ends.
 * buildMimeMessage first checks the addresses, then fills the headers, reads the files and
 * assembles the parts from the inside out. The body may be wrapped in "related" with its images,
 * and that in "mixed" with the attachments. GMime objects are reference counted: a container takes
 * its own reference to what is added, so the code here gives up its reference after each
 * hand-over.
 */
#include "platform/mail/MimeMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSysInfo>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <memory>
#include <mutex>

namespace kesta {

namespace {

// GMime must be initialised before its other functions are used; call_once keeps this to one run
// even when several threads build mails at once.
void ensureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Lets a unique_ptr own one GObject reference: leaving the scope, also by an exception, gives that
// reference back but does not destroy an object that others still hold.
struct GUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T> using GPtr = std::unique_ptr<T, GUnref>;

QByteArray utf8(const QString& s) { return s.toUtf8(); }

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw MailError(QStringLiteral("Cannot read the attachment %1").arg(path));
  return f.readAll();
}

QString displayNameOf(const MailAttachment& a) {
  QString name = a.displayName.isEmpty() ? QFileInfo(a.path).fileName() : a.displayName;
  return cleanHeaderText(name);
}

// The MIME type of a file: HTML for .htm/.html, else what its name and
// content say.
QByteArray mimeTypeOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("htm") || suffix == QLatin1String("html")) return "text/html";
  static const QMimeDatabase db;
  QByteArray type = db.mimeTypeForFile(path).name().toLatin1();
  return type.isEmpty() ? QByteArray("application/octet-stream") : type;
}

// The caller owns the returned reference. The 7-bit constraint makes GMime choose an encoding that
// keeps the part within ASCII, so text with umlauts gets through relays that do not take 8-bit
// data.
GMimeObject* newTextPart(const QByteArray& subtype, const QByteArray& text) {
  GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype.constData());
  g_mime_text_part_set_text(part, text.constData());
  GMimePart* p = GMIME_PART(part);
  g_mime_part_set_content_encoding(p, g_mime_part_get_best_content_encoding(p, GMIME_ENCODING_CONSTRAINT_7BIT));
  return GMIME_OBJECT(part);
}

// A file's part. Attached files go in base64 (or uuencoded) so that they
// arrive byte for byte; a report that is the message itself may go as text.
GMimeObject* newFilePart(const QByteArray& type, const QByteArray& data, int encoding, bool asText) {
  // For "text/html" the slash is at 4, which gives the type "text" and the subtype "html".
  const int slash = type.indexOf('/');
  GMimePart* part = g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData());
  if (type.startsWith("text/")) {
    // Let GMime find the charset the text is in.
    GMimeContentType* ct = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const char* charset = g_mime_charset_best(data.constData(), data.size());
    g_mime_content_type_set_parameter(ct, "charset", charset ? charset : "us-ascii");
  }
  // The memory stream copies the data, the wrapper keeps a reference to the stream and the part
  // one to the wrapper. Both local pointers can therefore let go at the end of the function while
  // the part keeps its content.
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), data.size()));
  GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  GMimeContentEncoding enc = GMIME_CONTENT_ENCODING_BASE64;
  // UUEncode is tested first, so it also wins for a lone text report; asText has an effect just
  // with the other encoding.
  if (encoding == MailInfoType::UUEncode)
    enc = GMIME_CONTENT_ENCODING_UUENCODE;
  else if (asText && type.startsWith("text/"))
    enc = g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT);
  g_mime_part_set_content_encoding(part, enc);
  return GMIME_OBJECT(part);
}

void addMailboxes(GMimeMessage* msg, GMimeAddressType type, const QStringList& addresses) {
  for (const QString& a : addresses) {
    checkAddress(a);
    g_mime_message_add_mailbox(msg, type, "", utf8(a).constData());
  }
}

}  // namespace

QByteArray buildMimeMessage(const MailMessage& message, const MimeOptions& options) {
  ensureGMime();
  // Bcc addresses are checked here even if options.bccHeader is false and addMailboxes does not
  // see them, so a bad one stops the mail in either case.
  for (const QStringList* list : {&message.to, &message.cc, &message.bcc})
    for (const QString& a : *list) checkAddress(a);
  if (!message.fromAddress.isEmpty()) checkAddress(message.fromAddress);

  GPtr<GMimeMessage> msg(g_mime_message_new(TRUE));
  if (!message.fromAddress.isEmpty())
    g_mime_message_add_mailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM, utf8(cleanHeaderText(message.fromName)).constData(),
                               utf8(message.fromAddress).constData());
  addMailboxes(msg.get(), GMIME_ADDRESS_TYPE_TO, message.to);
  addMailboxes(msg.get(), GMIME_ADDRESS_TYPE_CC, message.cc);
  if (options.bccHeader) addMailboxes(msg.get(), GMIME_ADDRESS_TYPE_BCC, message.bcc);
  g_mime_message_set_subject(msg.get(), utf8(cleanSubject(message.subject)).constData(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(msg.get(), now);
  g_date_time_unref(now);
  QByteArray host = QSysInfo::machineHostName().toUtf8();
  if (host.isEmpty()) host = "localhost";
  // The generated id is a newly allocated string and the message keeps its own copy, hence the
  // g_free.
  char* id = g_mime_utils_generate_message_id(host.constData());
  g_mime_message_set_message_id(msg.get(), id);
  g_free(id);

  // The files are read before anything is built, so a missing one stops the
  // mail with its name.
  QList<QByteArray> attachmentData, imageData;
  for (const MailAttachment& a : message.attachments) attachmentData.append(readFile(a.path));
  for (const MailAttachment& a : message.images) imageData.append(readFile(a.path));

  // From here on root, body and the containers are raw pointers that an exception would leak, so
  // the file reads, which can throw, have to stay above.
  GMimeObject* root = nullptr;
  // With a body or an image beside it, the same file would become an attachment in "mixed". Here
  // it gets neither a disposition nor a file name, because it takes the place of the body.
  if (message.body.isEmpty() && message.attachments.size() == 1 && message.images.isEmpty()) {
    // The lone report is the message itself.
    const MailAttachment& a = message.attachments.first();
    root = newFilePart(mimeTypeOf(a.path), attachmentData.first(), options.encoding, true);
  } else {
    // The text part is made even for an empty body, for example when two files are sent without
    // any text.
    GMimeObject* body = newTextPart(message.htmlBody ? "html" : "plain", utf8(message.body));
    if (!message.images.isEmpty()) {
      GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
      // The multipart now holds its own reference to the body, so the one from newTextPart is
      // dropped. The variable is then reused for the container, and the code below need not know
      // whether there are images.
      g_mime_multipart_add(related, body);
      g_object_unref(body);
      for (int i = 0; i < message.images.size(); ++i) {
        const MailAttachment& img = message.images.at(i);
        GMimeObject* part = newFilePart(mimeTypeOf(img.path), imageData.at(i), options.encoding, false);
        const QString name = displayNameOf(img);
        // The content id is the display name without further marks: an image named "logo.png" is
        // shown by "cid:logo.png" in the HTML, so changing displayNameOf would break such links.
        g_mime_object_set_content_id(part, utf8(name).constData());
        g_mime_object_set_disposition(part, "inline");
        g_mime_part_set_filename(GMIME_PART(part), utf8(name).constData());
        g_mime_multipart_add(related, part);
        g_object_unref(part);
      }
      body = GMIME_OBJECT(related);
    }
    if (message.attachments.isEmpty()) {
      root = body;
    } else {
      // An HTML mail with one image and two files ends up as mixed(related(html, image), file,
      // file).
      GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
      g_mime_multipart_add(mixed, body);
      g_object_unref(body);
      for (int i = 0; i < message.attachments.size(); ++i) {
        const MailAttachment& a = message.attachments.at(i);
        GMimeObject* part = newFilePart(mimeTypeOf(a.path), attachmentData.at(i), options.encoding, false);
        g_mime_object_set_disposition(part, "attachment");
        g_mime_part_set_filename(GMIME_PART(part), utf8(displayNameOf(a)).constData());
        g_mime_multipart_add(mixed, part);
        g_object_unref(part);
      }
      root = GMIME_OBJECT(mixed);
    }
  }
  g_mime_message_set_mime_part(msg.get(), root);
  g_object_unref(root);

  GMimeFormatOptions* format = g_mime_format_options_clone(nullptr);
  // CRLF is the line end mail has on the wire; sendBySendmail turns it back into LF for its
  // program.
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), format, out.get());
  g_mime_format_options_free(format);
  // The byte array belongs to the stream, so it is not freed here, and its bytes are copied into
  // the result before the stream goes.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

}  // namespace kesta
