#pragma once
// Printing the text of one memo as plain lines: a title, an empty line, the
// memo's lines word-wrapped to a fixed width and indented, and a closing rule
// of underscores, in a fixed-pitch font through the printing service. The
// memo window prints with it.
//
// The wrapping itself (wrapMemoText) needs no printer and no window.

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;
class QWidget;

namespace kesta::db {
class TField;
}

namespace kesta::client {

// Wraps a memo text to lines of at most `width` characters.
// Paragraphs end at line breaks ("\r\n", or a lone "\r" or "\n"); a text
// that ends with a line break has no empty paragraph after it, and an empty
// text has no lines. An empty paragraph gives one empty line. A paragraph is
// cut from its start: while more than `width` characters remain, the line
// ends just after the last blank among the first `width` characters (the
// first character not counted, the blank kept at the end of the line), or,
// with no such blank, after `width` characters (a long word is cut). The
// rest, `width` characters or fewer, is the last line. A width below 1
// counts as 1.
QStringList wrapMemoText(const QString& text, int width);

// The fixed-pitch font of memo printing: 10 points, regular. Courier New is
// asked for first, then fonts of the same metrics and any other
// fixed-pitch font the system has.
QFont memoPrintFont();

// Writes lines on a printer, one after another in the font, starting a new
// page when the next line does not fit. Returns false (with the reason)
// when the printer cannot be painted on.
bool printTextLines(QPrinter& printer, const QStringList& lines, const QFont& font, QString* error = nullptr);

// One memo print: created for one print and freed afterwards.
class TExportEntry : public QObject {
  Q_OBJECT
  Q_PROPERTY(int MaxWidth MEMBER MaxWidth)

 public:
  // The events carry the exporter as sender. Only BeforeClose is raised:
  // after the title and its empty line are in the output lines and before
  // the memo's lines, so that a handler can add lines after the title.
  using Event = std::function<void(TExportEntry& sender)>;

  explicit TExportEntry(QObject* parent = nullptr);
  ~TExportEntry() override;

  int MaxWidth = 70;                  // a printed line's width, indent included
  QString indent = QStringLiteral("   ");
  QStringList lines;                  // the output lines, in order
  QStringList wrapBuffer;             // the memo's wrapped lines, before the indent
  db::TField* field = nullptr;        // the memo field being printed
  Event AfterWriteField;
  Event AfterOpen;
  Event BeforeClose;

  // Fills the output lines: the title and an empty line, what BeforeClose
  // adds, the memo wrapped to MaxWidth less the indent with the indent in
  // front of every line, and a rule of MaxWidth underscores. A memo of any
  // length is wrapped whole.
  void buildLines(const QString& title, const QString& memoText, db::TField* memoField = nullptr);

  // Prints the memo's text (the field's whole text, or the given text) with
  // the title as the job's title, on the current target of the printing
  // service, with the hourglass shown meanwhile. The caller sets the
  // orientation first. Returns false when nothing was printed: cancelled by
  // the user (error left empty) or failed (the reason in `error`).
  bool Print(const QString& title, db::TField& memoField, QWidget* parent = nullptr, QString* error = nullptr);
  bool Print(const QString& title, const QString& memoText, db::TField* memoField = nullptr,
             QWidget* parent = nullptr, QString* error = nullptr);
};

}  // namespace kesta::client
