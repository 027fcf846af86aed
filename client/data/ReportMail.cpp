/*
 * Turns the rendered lines of a report into the files, subject, body and recipients of one mail.
 * The text helpers at the top join tags broken over lines, then read or strip the image tags;
 * collectImages builds on them to decide which template images may travel. prepareReportMail makes
 * the directory first, then picks a file name, writes the report and fills in the rest. The
 * directory outlives that call, so the caller ends each prepared mail with discardReportMail.
 */
#include "client/data/ReportMail.h"

#include "client/data/PrintDetail.h"
#include "platform/os/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>

namespace kesta::client {
namespace {

const QRegularExpression& srcPattern() {
  // One capture group for each way of writing the value: double quotes, single quotes, or bare up
  // to a blank, quote or ">". At most one group is filled, which is why imageReferences tries 1, 2
  // and 3 in turn.
  static const QRegularExpression re(QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Every "<img ... >" tag of a logical line (the tag text without its end
// when it has none).
QStringList imageTags(const QString& line) {
  QStringList tags;
  int from = 0;
  for (;;) {
    const int start = int(line.indexOf(QLatin1String("<img"), from, Qt::CaseInsensitive));
    if (start < 0) break;
    const int end = int(line.indexOf(QLatin1Char('>'), start));
    tags << line.mid(start, end < 0 ? -1 : end - start + 1);
    if (end < 0) break;
    from = end + 1;
  }
  return tags;
}

QStringList splitTextLines(const QString& text) {
  QString t = text;
  // The pair goes first: replacing "\r" alone before it would turn "a\r\nb" into three lines with
  // an empty one in the middle.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t.split(QLatin1Char('\n'));
}

bool isInside(const QString& canonical, const QString& root) {
  // The added slash keeps out siblings that share a prefix: with root "/t/rep", "/t/rep2/a.png" is
  // not inside. The root itself is not inside either.
  return !canonical.isEmpty() && !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

}  // namespace

QStringList logicalLines(const QStringList& lines) {
  QStringList out;
  QString pending;
  bool open = false;
  for (const QString& line : lines) {
    if (open) {
      pending += QLatin1Char(' ') + line;
    } else {
      pending = line;
    }
    // Open when a "<" has no ">" after it.
    const int lt = int(pending.lastIndexOf(QLatin1Char('<')));
    // Only the last "<" counts. "<img" followed by "src=a.png>" becomes "<img src=a.png>", and a
    // plain "a < b" also stays open until a later line brings a ">".
    open = lt >= 0 && pending.indexOf(QLatin1Char('>'), lt) < 0;
    if (!open) out << pending;
  }
  // Text still open at the end of the input is kept as a last line, so nothing is lost.
  if (open) out << pending;
  return out;
}

QStringList imageReferences(const QStringList& lines) {
  QStringList names;
  for (const QString& line : logicalLines(lines))
    for (const QString& tag : imageTags(line)) {
      const QRegularExpressionMatch m = srcPattern().match(tag);
      if (!m.hasMatch()) continue;
      QString name = m.captured(1);
      if (name.isEmpty()) name = m.captured(2);
      if (name.isEmpty()) name = m.captured(3);
      // An empty src leaves all three groups empty and adds no name.
      if (!name.isEmpty()) names << name;
    }
  return names;
}

QStringList removeImageTags(const QStringList& lines) {
  QStringList out;
  for (QString line : logicalLines(lines)) {
    for (;;) {
      // The search restarts at the beginning because a removal can join the text around it into a
      // new "<img". Each pass shortens the line, so the loop ends.
      const int start = int(line.indexOf(QLatin1String("<img"), 0, Qt::CaseInsensitive));
      if (start < 0) break;
      const int end = int(line.indexOf(QLatin1Char('>'), start));
      line.remove(start, end < 0 ? line.size() - start : end - start + 1);
    }
    out << line;
  }
  return out;
}

QList<ReportImage> collectImages(const QStringList& templateLines, const QString& templateDir) {
  QList<ReportImage> images;
  const QString root = QFileInfo(templateDir).canonicalFilePath();
  if (root.isEmpty()) return images;
  static const QMimeDatabase mimes;
  for (const QString& name : imageReferences(templateLines)) {
    // Names that leave the report's own files are never followed: URLs and
    // absolute paths; whatever else is checked by its real path.
    if (name.contains(QLatin1String("://")) || name.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive) ||
        name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
      continue;
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1Char('/'))) continue;
    const QFileInfo info(QDir(root).filePath(relative));
    // Resolves links and ".." and is empty for a file that does not exist, so isInside refuses
    // both missing files and names that lead out of the root.
    const QString canonical = info.canonicalFilePath();
    if (!isInside(canonical, root)) continue;
    const QFileInfo real(canonical);
    if (!real.isFile() || !real.isReadable()) continue;
    if (!mimes.mimeTypeForFile(canonical).name().startsWith(QLatin1String("image/"))) continue;
    // Keeps the name as the tag spells it, backslashes included, because prepareReportMail
    // compares it with the names in the rendered lines.
    const ReportImage image{canonical, name};
    const bool known = std::any_of(images.begin(), images.end(), [&](const ReportImage& i) { return i.name == name; });
    if (!known) images << image;
  }
  std::sort(images.begin(), images.end(), [](const ReportImage& a, const ReportImage& b) {
    return a.path == b.path ? a.name < b.name : a.path < b.path;
  });
  return images;
}

QString safeFileNamePart(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const ushort u = c.unicode();
    // ASCII only: an accented letter becomes "_" too. Dots and path separators go the same way, so
    // "a/b.c" gives "a_b_c".
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
    out += ok ? c : QLatin1Char('_');
  }
  return out;
}

QString reportMailBaseName(bool workRequests, const QString& tableName, const QString& keyText) {
  QString base;
  if (workRequests)
    base = QStringLiteral("Req") + (keyText.isEmpty() ? QStringLiteral("List") : keyText.trimmed());
  else if (keyText.isEmpty())
    base = tableName.left(1).toUpper() + tableName.mid(1).toLower();
  else
    base = keyText.trimmed();
  // The cut includes the prefix: key "123456" of a work request gives "Req12345". A key of blanks
  // for another table trims to nothing and ends as "Report".
  base = safeFileNamePart(base.left(8));
  return base.isEmpty() ? QStringLiteral("Report") : base;
}

ReportMail prepareReportMail(const ReportMailInput& in) {
  ReportMail mail;
  mail.htmlReport = in.format == TemplateFormat::Html;

  // The mail's own directory.
  const QString tempRoot = in.tempRoot.isEmpty() ? os::temporaryDirectory() : in.tempRoot;
  QString dir;
  for (int i = 0; i < 1000 && dir.isEmpty(); ++i) {
    const QString candidate = QDir(tempRoot).filePath(
        QStringLiteral("KestaMail-%1-%2").arg(QCoreApplication::applicationPid()).arg(i));
    // mkdir fails on a name that exists, so success means the directory is new and belongs to this
    // mail; a taken number moves on to the next.
    if (QDir().mkdir(candidate)) dir = candidate;
  }
  if (dir.isEmpty()) throw ReportMailError(QStringLiteral("Cannot create a folder in %1").arg(tempRoot));
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Set before anything is written, so that discardReportMail can clean up after a failed write.
  mail.dir = dir;

  QString ext = in.templateFile.isEmpty() ? TPrintDetail::extensionOf(in.format)
                                          : safeFileNamePart(QFileInfo(in.templateFile).suffix());
  if (ext.isEmpty()) ext = TPrintDetail::extensionOf(in.format);
  QString file = QDir(dir).filePath(reportMailBaseName(in.workRequests, in.tableName, in.keyText) +
                                    QLatin1Char('.') + ext);
  {
    QFile probe(file);
    // Creates the file empty to find out whether the system accepts the name; if not, the table
    // name, uncut, takes its place. The probe closes at the end of this block, before writeLines
    // opens the file.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      QString table = safeFileNamePart(in.tableName);
      if (table.isEmpty()) table = QStringLiteral("Report");
      file = QDir(dir).filePath(table + QLatin1Char('.') + ext);
    }
  }
  mail.reportFile = file;

  try {
    if (in.images && mail.htmlReport) {
      QStringList templateLines;
      if (!in.templateFile.isEmpty()) {
        QFile t(in.templateFile);
        // A template that cannot be opened leaves no lines and so no images; the report is still
        // written.
        if (t.open(QIODevice::ReadOnly)) templateLines = splitTextLines(QString::fromUtf8(t.readAll()));
      }
      // Only the template's images that the report shows (a template part
      // that was not rendered adds nothing).
      const QStringList shown = imageReferences(in.lines);
      for (const ReportImage& i : collectImages(templateLines, in.templateDir))
        if (shown.contains(i.name)) mail.images << i;
      TPrintDetail::writeLines(file, in.lines, in.format);
    } else {
      // HTML without images loses its tags, so that none points to a picture that does not travel.
      // Other formats are written as they are.
      TPrintDetail::writeLines(file, mail.htmlReport ? removeImageTags(in.lines) : in.lines, in.format);
    }
  } catch (const std::exception& e) {
    discardReportMail(mail);
    throw ReportMailError(errorText(e));
  }
  mail.files << file;
  // Images are listed at their place in the template directory, not copied, so discarding the mail
  // leaves them alone.
  for (const ReportImage& i : mail.images) mail.files << i.path;

  mail.body = in.attach ? QStringLiteral(" ") : QString();
  if (in.notification) {
    // The title follows directly, with no separator added.
    mail.subject = in.notifySubject + (in.addTitle ? in.title : QString());
    for (const QString& r : splitTextLines(in.recipients))
      if (!r.trimmed().isEmpty()) mail.recipients << r.trimmed();
  } else {
    mail.subject = in.title;
  }
  return mail;
}

void discardReportMail(const ReportMail& mail) {
  // An empty path would make QDir stand for the working directory, and the loop below would delete
  // the files there.
  if (mail.dir.isEmpty()) return;
  QDir dir(mail.dir);
  // Only the files this mail wrote: the directory holds nothing else.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) dir.remove(name);
  // rmdir removes only an empty directory, so one with a subdirectory in it stays.
  QDir().rmdir(mail.dir);
}

}  // namespace kesta::client
