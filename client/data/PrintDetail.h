#pragma once
// TPrintDetail: the report template engine. Every viewed, printed, saved,
// mailed or notified report of records is made here: a template (a text,
// RTF or HTML file an administrator edits) is read, its bracketed macros
// are replaced by field values, labels, lookup values and record counts of
// the report's table, its marked parts are repeated for each record and for
// the related records of other tables, and the result is a list of lines in
// the template's own format.
//
// Macros ([...] on one line, names without regard to letter case):
//   [field] [field!label]                 value / display label in the main table
//   [table.field] [table.field!label]     the same in the main table, a lookup
//                                         table, or a related table (notes...)
//   [field:other] [field:other!label]     the field's value looked up in its
//                                         lookup table; that table's "other" field
//   [table!recordcount]                   records of the main table, or related
//                                         records of another table
//   [table!start] ... [table!end]         a block repeated per record (nested)
//   [main!body] ... [main!footer]         sections: header once, body per record,
//                                         footer once
//   [$tabs,n1,n2,...]                     tab stops of text templates
//   [$table.start] [$table.title] [$table.table] [$table.end]
//                                         the list table of HTML templates
// A macro that fits none of these stays in the output as written. Inserted
// values are escaped for the format and never read again for macros.

#include "client/data/FilterTable.h"
#include "platform/base/Error.h"
#include "platform/db/TTable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kesta::client {

class TLookups;

// Options of the list table (a bit set).
enum TPrintOption : unsigned {
  tpoWriteTable = 1,    // build the HTML list table of all records
  tpoNoDetail = 2,      // only the list table part: no per-record detail, no links
  tpoCellBorder = 4,    // the list table is drawn with cell borders
  tpoLinktoDetail = 8,  // the first cell of a row links to the record's detail
  tpoLinkToList = 16,   // an anchor "<table>.List" before the list table
};

enum class TemplateFormat { Text, Rtf, Html };

// A report that cannot be made: no records, an unknown template format, an
// unreadable template, a cancelled render. what() is the text for the user.
class EPrintDetail : public Error {
 public:
  using Error::Error;
};

class TPrintDetail {
 public:
  TPrintDetail();
  ~TPrintDetail();
  TPrintDetail(const TPrintDetail&) = delete;
  TPrintDetail& operator=(const TPrintDetail&) = delete;

  // Full path of the template; empty: the built-in RTF layout.
  QString TemplateFile;
  // The template's lines when they are not read from TemplateFile (a
  // template the program brings along); TemplateFile still names it and
  // gives its format.
  QStringList TemplateText;
  // The report's table; the engine moves its cursor.
  db::TTable* MainTable = nullptr;
  // The lookup lists for lookup macros and the names of side tables.
  TLookups* Lookups = nullptr;
  // All records of the main table (true) or its current record only.
  bool PrintAll = false;
  unsigned Options = 0;
  // Placed at the list table's title marker.
  QString TableTitle;
  // The report title of the built-in layout.
  QString Title;
  // Minimum width of the list table's header cells, when above 0.
  int MinColWidth = 0;
  // The file-dialog filters offered by the report window.
  QStringList PrintFilters;

  // The built-in RTF layout.
  QStringList RTFIntro;
  QString RTFTitle, RTFLabel, RTFData, RTFPlain, RTFDefaultLine, RTFFirstLabel, RTFFirstData;

  // A table the template names that is neither the main table nor a lookup
  // table (the name as the template writes it, mapped through the lookup
  // map, lower case). The engine sets a range on the table it is given and
  // cancels it at the end. Without an answer, a table of that name in the
  // main table's database is opened read-only by the engine itself.
  std::function<db::TTable*(const QString& name)> TableResolver;

  // Progress of a render of all records: the record count at the start,
  // the records done after each main record (false stops the render with
  // the error "The report was cancelled."), and the end (always called
  // once the start was).
  std::function<void(int total)> OnPercentStart;
  std::function<bool(int done, int total)> OnPercentChange;
  std::function<void()> OnPercentStop;

  // The template directory; setting it adds a trailing "/" and refreshes
  // the template list.
  QString TemplateDir() const { return templateDir_; }
  void setTemplateDir(const QString& dir);
  // The template files of the template directory (extensions rtf, txt, htm,
  // html, without regard to case), sorted by name without regard to case.
  const QStringList& TemplateList() const { return templateList_; }
  void RefreshTemplateList();

  // Fills Lines from TemplateFile, MainTable and PrintAll. Throws
  // EPrintDetail; Lines are empty then. Does nothing while a render runs.
  void Render();
  bool Rendering() const { return rendering_; }
  // The output of the last render and its format.
  QStringList Lines;
  TemplateFormat Format() const { return format_; }

  // The format of a template file by its extension; throws EPrintDetail
  // "Unknown template format: " + file for any other.
  static TemplateFormat formatOf(const QString& file);
  static std::optional<TemplateFormat> formatOfExtension(const QString& extension);
  // "txt", "rtf", "htm".
  static QString extensionOf(TemplateFormat format);
  // The list table alone: an HTML template of the title and the table of
  // all records, for tables and crosstabs when the server directory has no
  // table template of its own.
  static QStringList builtInTableTemplate();
  // One line of a value escaped for the format.
  static QString escape(const QString& text, TemplateFormat format);
  // The lines joined into a file's text: every line break (between lines
  // and inside them) becomes eol.
  static QString joinLines(const QStringList& lines, const QString& eol);
  // Writes lines to a file (UTF-8; CR LF for RTF, LF otherwise), replacing
  // it atomically. Throws EPrintDetail when it cannot be written.
  static void writeLines(const QString& path, const QStringList& lines, TemplateFormat format);

 private:
  struct Run;
  QString templateDir_;
  QStringList templateList_;
  TemplateFormat format_ = TemplateFormat::Rtf;
  bool rendering_ = false;
};

}  // namespace kesta::client
