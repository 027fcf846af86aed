#pragma once
// The report window ("Detail"): one record or all records of a table
// rendered through a report template (TPrintDetail) and shown, printed,
// saved, opened in another application or copied to the clipboard.
//
// Every view-detail, print-work-request and send-to command goes through
// OpenDetailReport. In view mode the window is shown and renders once it is
// on screen; in the other modes it is made hidden, renders, does its one
// action and is freed. The window works on its own copy of the caller's
// table, so the caller's list, cursor, filter and sort never move.

#include "client/controls/ZephForm.h"
#include "client/data/PrintDetail.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QTextBrowser;
class QTextEdit;
class QWidget;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

class TFilterTable;
class TMyAppUtils;

// What OpenDetailReport does after rendering.
enum DetailReportMode {
  drView = 0,         // show the window
  drPrint = 1,        // print, then free the window
  drMail = 2,         // report mail to chosen recipients
  drNotification = 3, // report mail of a notification rule
  drFile = 4,         // write to the given file, or one chosen in the save dialog
  drApplication = 5,  // write to a temporary file and open it with its application
  drClipboard = 6,    // copy to the clipboard
};

// View options (a bit set).
enum DetailViewOption : unsigned {
  dvPrintView = 1,  // template chooser; placement under "PrintView"
  dvInfo = 2,       // the information icon; placement under "InfoView"
};

// What a notification adds to its report mail: the rule's recipients (one
// address per line), its subject, and whether the title follows the subject.
struct DetailNotification {
  QString recipients;
  QString subject;
  bool addTitle = false;
};

// The report's own copy of a caller's table, so that the caller's list,
// cursor, filter and sort never move: a crosstab gets a crosstab of its own
// with the settings and the result copied (its totals column is calculated
// by the copy itself); any other table a filter table with its definition
// (AssignTable), not yet opened. Throws when a crosstab cannot be copied.
std::unique_ptr<TFilterTable> reportTableCopy(db::TTable& source, QObject* parent = nullptr);

// Called by the window's Edit button with the report table.
using DetailEditHandler = std::function<void(db::TTable& reportTable)>;

class TPrintViewForm : public TZephForm {
  Q_OBJECT
 public:
  // The source kinds, decided once from the caller's table.
  enum class SourceKind { WorkRequests, Rules, Crosstab, FilterTable, Plain };

  TPrintViewForm(db::TTable& source, const QString& keyText, const QString& title, const QString& fileText,
                 int mode, unsigned viewOptions, DetailEditHandler edit, QWidget* parent = nullptr);
  ~TPrintViewForm() override;

  // Renders the report (the whole algorithm: count question, finding the
  // record, the template). False when nothing was rendered (declined,
  // record not found, no template, an engine error) - the reason was shown.
  bool Render();
  // Renders again with the current template and loads the viewer. Does
  // nothing while a render runs. False when the engine failed.
  bool RefreshReport();
  // Prints the rendered report; the job is titled with the title.
  bool Print();
  // The save dialog, proposing the template's extension.
  bool Save();
  // Writes the rendered lines to a file.
  bool SaveTo(const QString& fileName);
  void PrinterSetup();
  // Mails the rendered report (the report mail of the mail and notification
  // modes, and the Mail button). False when nothing was sent; a failed
  // notification throws after its "Mail Not Sent" box.
  bool Mail();
  void Edit();
  void SelectAll();
  // Puts the visible viewer's text on the clipboard as plain text, HTML and
  // RTF.
  void Copy();
  // Chooses a template of the chooser by name.
  void ChooseTemplate(const QString& name);

  // The parts the tests look at.
  TPrintDetail& engine() { return engine_; }
  TFilterTable& reportTable() { return *table_; }
  SourceKind sourceKind() const { return kind_; }
  QString title() const { return title_; }
  QString keyText() const { return keyText_; }
  int reportMode() const { return mode_; }
  QString templateName() const { return templateName_; }
  QComboBox* templateList() const { return templateList_; }
  QTextBrowser* htmlViewer() const { return html_; }
  QTextEdit* richViewer() const { return rich_; }
  bool templatePanelShown() const;
  // The save dialog's default extension and filter for the current output.
  QString saveExtension() const;
  QString saveFilter() const;
  // The rendered output's file in application mode.
  QString applicationFile() const;
  bool rendered() const { return rendered_; }

  // How mode 5 opens its file (the detail window installs the shared
  // helper that reports failures itself); by default the desktop's opener.
  using AppOpener = std::function<bool(QWidget*, const QString&)>;
  static void setAppOpener(AppOpener opener);

  // The save dialog's answer in tests: the file to save to, or empty for
  // cancel. Not set: the dialog is shown.
  using SaveAsker = std::function<QString(const QString& defaultSuffix, const QString& filter)>;
  static void setSaveAsker(SaveAsker asker);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  friend TPrintViewForm* OpenDetailReport(db::TTable&, const QString&, const QString&, const QString&, int,
                                          unsigned, DetailEditHandler, QWidget*);
  friend bool OpenNotificationReport(db::TTable&, const QString&, const QString&, const DetailNotification&,
                                     const QString&, DetailEditHandler);
  void buildWindow();
  void buildReportTable(db::TTable& source);
  void chooseTemplateName();
  bool fillTemplateList();
  void loadViewers();
  bool htmlOutput() const;
  void setStatus(const QString& text);
  void setCountText(int count);
  bool runAction();

  std::unique_ptr<TFilterTable> table_;
  std::unique_ptr<db::TTable> tabLog_, tabRelate_, tabAttach_;
  TMyAppUtils* utils_ = nullptr;
  TPrintDetail engine_;
  SourceKind kind_ = SourceKind::Plain;
  QString keyText_, title_, fileText_;
  int mode_ = drView;
  unsigned viewOptions_ = 0;
  QString templateName_;   // the configured name inside the template directory
  QString tableTemplate_;  // a full path, or empty
  QStringList visibleFields_;
  DetailEditHandler edit_;
  DetailNotification notification_;
  bool rendered_ = false;
  bool rendering_ = false;
  QTimer showTimer_;

  QWidget* templatePanel_ = nullptr;
  QComboBox* templateList_ = nullptr;
  QTextBrowser* html_ = nullptr;
  QTextEdit* rich_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* countText_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

// The one entry of every detail report: renders the record of keyText (all
// records when it is empty) of `table` and does what `mode` says. Returns
// the shown window in view mode, otherwise null (the window is gone).
TPrintViewForm* OpenDetailReport(db::TTable& table, const QString& keyText, const QString& title,
                                 const QString& fileText, int mode, unsigned viewOptions,
                                 DetailEditHandler edit = {}, QWidget* parent = nullptr);

// The report mail of a notification rule: the record of keyText rendered
// through the notification template (or templateFile) and sent at once by
// the notification transport. True when it went; false when there was
// nothing to send or the report could not be made (the reason was shown).
// A failed send shows "Mail Not Sent" and then throws.
bool OpenNotificationReport(db::TTable& table, const QString& keyText, const QString& title,
                            const DetailNotification& notification, const QString& templateFile = {},
                            DetailEditHandler edit = {});

}  // namespace kesta::client
