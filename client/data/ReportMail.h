#pragma once
// The report mail without a window: a rendered report (the lines of the
// template engine) turned into the files, body and subject of one mail.
//
// Every mail gets a directory of its own under the temporary directory; the
// report file and nothing else is written there, and only that directory is
// removed afterwards. The report file's name comes from the record's key
// ("Req" and the key, cut to 8 characters) with every character that is not
// a letter, a digit, "-" or "_" replaced by "_", so no key can lead the file
// elsewhere.
//
// Images travel only with an HTML report, only when the template's own text
// names them and the report shows them (values inserted into the report never
// add a file), and only
// when the file's real path lies inside the template directory and it is an
// image.

#include "platform/base/QtError.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kesta::client {

enum class TemplateFormat;

// A report mail that cannot be prepared; the text says why.
class ReportMailError : public QtError {
 public:
  using QtError::QtError;
};

// "<img" tags that span lines are read as one logical line: a line holding
// a "<" with no ">" after it is joined, with one blank, to the following
// lines up to the one that holds a ">".
QStringList logicalLines(const QStringList& lines);

// The image names the lines show: the src attribute of every "<img" tag (any
// letter case), in order, duplicates kept.
QStringList imageReferences(const QStringList& lines);

// The lines without their image tags: every part from "<img" up to and
// including the next ">" is removed; each logical line gives one line.
QStringList removeImageTags(const QStringList& lines);

// One image that travels with the mail: the file and the name the report's
// tags give it (what "src" says).
struct ReportImage {
  QString path;
  QString name;
  bool operator==(const ReportImage&) const = default;
};

// The images of a template text that may travel, sorted by path without
// duplicates: template directory + name, only when its real path lies inside
// the template directory and it is a readable image file.
QList<ReportImage> collectImages(const QStringList& templateLines, const QString& templateDir);

// A file name part from outside text: characters other than letters,
// digits, "-" and "_" become "_".
QString safeFileNamePart(const QString& text);

// The base name of the report file (without extension, at most 8
// characters): "Req" + key for one work request, "ReqList" for all work
// requests, the table name capitalised for all records of another table,
// the key alone for one record of another table.
QString reportMailBaseName(bool workRequests, const QString& tableName, const QString& keyText);

struct ReportMailInput {
  bool notification = false;
  bool workRequests = true;  // the table is the work-request table
  QString tableName;
  QString keyText;       // empty: all records
  QString templateFile;  // full path; empty: the built-in layout
  QString templateDir;
  TemplateFormat format;
  QStringList lines;  // the rendered report
  bool images = true;
  bool attach = false;
  QString title;
  // Notifications: the rule's subject, whether the title follows it and its
  // recipients (one per line).
  QString notifySubject;
  bool addTitle = false;
  QString recipients;
  // Where the mail's own directory is made; empty: the temporary directory.
  QString tempRoot;
};

struct ReportMail {
  QString dir;         // the mail's own temporary directory
  QString reportFile;  // inside dir
  QStringList files;   // the report file first, then the images
  QList<ReportImage> images;
  bool htmlReport = false;
  QString body;  // " " when the report must travel as an attachment
  QString subject;
  QStringList recipients;
};

// Writes the report file and gathers what the mail needs. Throws
// ReportMailError when the file cannot be written.
ReportMail prepareReportMail(const ReportMailInput& input);

// Removes the mail's own directory and nothing else.
void discardReportMail(const ReportMail& mail);

}  // namespace kesta::client
