/*
 * Turns one record or a whole table into a report through the template engine and then shows,
 * prints, saves, copies, mails or opens the result. OpenDetailReport and OpenNotificationReport
 * create the window: viewing leaves it on screen and renders from a short timer, other modes run
 * once on a window that is never shown. The constructor makes a private table copy and picks a
 * template; Render opens the table, finds the record and sets the template file; RefreshReport
 * fills engine_.Lines and loads a viewer. Saving and mailing use those lines, printing and copying
 * mainly the viewer's document, so rendered_ must be true first. rendering_ blocks a second run
 * while progress updates let events through.
 */
#include "client/reports/PrintViewForm.h"

#include "client/data/Crosstab.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/MailCompose.h"
#include "client/data/ReportMail.h"
#include "client/startup/MailSetup.h"
#include "client/mail/SMTPForm.h"
#include "client/data/Rules.h"
#include "client/preferences/WindowPlacement.h"
#include "client/startup/AppState.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/os/Launcher.h"
#include "platform/os/System.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/RtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QToolButton>

namespace kesta::client {
namespace {

// A whole-table report asks first only above this count: 200 records are rendered at once, 201
// bring up the question.
constexpr int kLargeReport = 200;

// Held in a function's static so that it exists on first use, whatever the start-up order. While
// it is empty, runAction hands the file to the system launcher.
TPrintViewForm::AppOpener& appOpener() {
  static TPrintViewForm::AppOpener opener;
  return opener;
}

// Stands in for the file dialog of Save when set. It gets the extension and the filter, and an
// empty name from it counts as a cancelled save.
TPrintViewForm::SaveAsker& saveAsker() {
  static TPrintViewForm::SaveAsker asker;
  return asker;
}

// Drops the directory and a ".db" ending in either case, so that tables are compared by bare name:
// "data/Log.DB" gives "Log", while "Log.txt" keeps its ending.
QString baseTableName(const QString& name) {
  QString n = QFileInfo(name).fileName();
  if (n.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive)) n.chop(3);
  return n;
}

// The extension's first three letters, lower case.
QString ext3(const QString& file) { return QFileInfo(file).suffix().left(3).toLower(); }

// "/home/kesta/Template/Print" -> "/Home/Kesta/Template/Print".
QString capitalisedPath(const QString& dir) {
  QStringList parts = QDir::toNativeSeparators(dir).split(QDir::separator());
  // A path that starts with a separator has an empty first part. It is skipped but kept in the
  // list, so that join puts the leading separator back.
  for (QString& p : parts)
    if (!p.isEmpty()) p = p.left(1).toUpper() + p.mid(1).toLower();
  return parts.join(QDir::separator());
}

// The fixed font of text reports: Courier 10, or the system's fixed-pitch
// font when no Courier is installed.
QFont textReportFont() {
  QFont f(QStringLiteral("Courier"), 10);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  // QFontInfo tells about the font that was really matched; asking f itself would only return the
  // fixed pitch requested above.
  if (!QFontInfo(f).fixedPitch()) {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(10);
  }
  return f;
}

// The HTML viewer: nothing is fetched from the network; images, style
// sheets and other resources only from the template directory.
class ReportBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QString baseDir;

  // An empty result means that the resource is left out of the page. Relative names are taken from
  // baseDir, which loadViewers sets before it loads the HTML; until then nothing is read.
  QVariant loadResource(int type, const QUrl& name) override {
    if (baseDir.isEmpty()) return {};
    QString path;
    if (name.isLocalFile())
      path = name.toLocalFile();
    else if (name.scheme().isEmpty() && !name.path().isEmpty())
      path = QDir(baseDir).filePath(name.path());
    else
      return {};
    // Canonical paths have links and ".." resolved, and are empty for a file that does not exist.
    // The slash added to the root keeps a sibling such as "PrintOld" from passing as part of
    // "Print".
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(baseDir).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/'))) return {};
    QFile f(canonical);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // At most 32 MB are read; anything beyond that is cut off.
    const QByteArray data = f.read(32 * 1024 * 1024);
    if (type == QTextDocument::ImageResource) {
      QImage image;
      if (image.loadFromData(data)) return image;
      return {};
    }
    if (type == QTextDocument::StyleSheetResource) return QString::fromUtf8(data);
    return {};
  }
};

// Prints a document within margins of three quarters of an inch.
void printDocument(const QTextDocument& document, QPrinter& printer) {
  // The margins come first because pageRect leaves them out and becomes the page size. The layout
  // works on a clone, so the viewer on screen keeps its own line breaks. With the printer as paint
  // device and a page size set, print uses the document's own pages and adds no margins of its
  // own.
  printer.setPageMargins(QMarginsF(0.75, 0.75, 0.75, 0.75), QPageLayout::Inch);
  std::unique_ptr<QTextDocument> copy(document.clone());
  copy->documentLayout()->setPaintDevice(&printer);
  copy->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
  copy->print(&printer);
}

// Puts "\par" between lines but not after the last one, so "a\nb" becomes two paragraphs. The size
// in "\fs20" is counted in half points, which makes 10 points.
QString rtfOfPlainText(const QString& text) {
  QString body;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    if (i > 0) body += QStringLiteral("\\par\n");
    body += ui::rtfEscape(lines[i]);
  }
  return QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20 ") + body +
         QStringLiteral("}");
}

}  // namespace

// Both handlers belong to the whole process, not to one window: they serve every window until
// replaced, and setting an empty one brings back the default behaviour.
void TPrintViewForm::setAppOpener(AppOpener opener) { appOpener() = std::move(opener); }
void TPrintViewForm::setSaveAsker(SaveAsker asker) { saveAsker() = std::move(asker); }

TPrintViewForm::TPrintViewForm(db::TTable& source, const QString& keyText, const QString& title,
                               const QString& fileText, int mode, unsigned viewOptions, DetailEditHandler edit,
                               QWidget* parent)
    : TZephForm(QString::fromLatin1((viewOptions & dvPrintView) ? section::PrintWindow : section::InfoWindow),
                parent),
      keyText_(keyText.trimmed()),
      title_(title),
      fileText_(fileText),
      mode_(mode),
      viewOptions_(viewOptions),
      edit_(std::move(edit)) {
  setObjectName(QStringLiteral("PrintViewForm"));
  // Only a viewing window lives on the heap and frees itself when closed. In the other modes the
  // window is a local variable of the opening function, and deleting it on close would free it
  // twice.
  setAttribute(Qt::WA_DeleteOnClose, mode == drView);
  setWindowTitle(title_ + QStringLiteral(" - ") + QStringLiteral("Detail"));

  // The source kind.
  const QString name = baseTableName(source.TableName);
  // The order of the tests matters. The table name goes first, so a filtered view of the log still
  // counts as WorkRequests, and TCrosstab goes before TFilterTable because it is itself a
  // TFilterTable and would match that test too.
  if (name.compare(baseTableName(app().table(QStringLiteral("Log"))), Qt::CaseInsensitive) == 0)
    kind_ = SourceKind::WorkRequests;
  else if (name.compare(baseTableName(app().table(QStringLiteral("Rules"))), Qt::CaseInsensitive) == 0)
    kind_ = SourceKind::Rules;
  else if (dynamic_cast<TCrosstab*>(&source))
    kind_ = SourceKind::Crosstab;
  else if (dynamic_cast<TFilterTable*>(&source))
    kind_ = SourceKind::FilterTable;
  else
    kind_ = SourceKind::Plain;

  // Must run before the steps below: the progress handlers use progress_, and chooseTemplateName
  // looks up the template panel's action by its name.
  buildWindow();

  QString dir = app().printTemplateDirectory;
  if (dir.isEmpty()) dir = app().serverPath + QStringLiteral("/Template/Print");
  engine_.setTemplateDir(dir);
  // The key text was trimmed on the way in, so no key, or one made of blanks only, means the whole
  // table.
  engine_.PrintAll = keyText_.isEmpty();
  engine_.Lookups = &lookups();
  // The order is fixed: saveFilter picks text, RTF and HTML by the positions 0, 1 and 2.
  engine_.PrintFilters = {QStringLiteral("Text Files (*.txt)|*.txt"), QStringLiteral("RTF Files (*.rtf)|*.rtf"),
                          QStringLiteral("HTML Files (*.htm;*.html)|*.htm;*.html")};
  if (mode_ == drView) {
    engine_.OnPercentStart = [this](int total) {
      setStatus(QStringLiteral("Reading..."));
      // A range from 0 to 0 would turn the bar into an endless busy indicator, so an empty total
      // counts as 1.
      progress_->setRange(0, std::max(1, total));
      progress_->setValue(0);
      progress_->show();
    };
    engine_.OnPercentChange = [this](int done, int) {
      progress_->setValue(done);
      // Lets the bar repaint during a long read. User input is held back, so no button or key can
      // start another action in the middle of the rendering.
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return true;
    };
    engine_.OnPercentStop = [this] {
      progress_->hide();
      setStatus(QString());
    };
  }

  buildReportTable(source);
  chooseTemplateName();

  // The report starts a moment after the window is shown, from the event loop, so opening it does
  // not wait for the reading. When Render fails, or the user declines a large report, the window
  // closes again.
  showTimer_.setSingleShot(true);
  showTimer_.setInterval(1);
  connect(&showTimer_, &QTimer::timeout, this, [this] {
    if (!rendered_ && !Render()) close();
  });
}

TPrintViewForm::~TPrintViewForm() {
  // An exception that left a destructor would end the program, so errors in closing the table or
  // storing the placement are dropped.
  try {
    if (table_ && table_->Active()) table_->Close();
    // A window made for one action was never on screen: the place the user
    // gave the shown windows stays.
    if (mode_ == drView) savePlacement(*this, settingsSection());
  } catch (...) {
  }
}

// Builds the tool bar, both viewers, the pop-up menu and the status bar. Other methods find
// several of the actions by object name ("PrintBtn", "refreshButton", "TemplatePanelAction"), so
// renaming one here breaks them without a compile error.
void TPrintViewForm::buildWindow() {
  if (viewOptions_ & dvInfo)
    setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
  QToolBar* tools = toolPanel();
  auto button = [&](const QString& name, const QString& text, const QString& hint, auto run) {
    QAction* a = tools->addAction(text);
    a->setObjectName(name);
    setHint(a, hint);
    connect(a, &QAction::triggered, this, run);
    return a;
  };
  button(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print|Prints the document"),
         [this] { Print(); });
  QAction* editBtn = button(QStringLiteral("EditBtn"), QStringLiteral("Edit"),
                            QStringLiteral("Edit|Opens the form to edit the record"), [this] { Edit(); });
  if (!edit_) {
    // Without an edit handler the button is not there at all.
    tools->removeAction(editBtn);
    // removeAction does not delete the action. It stays a child of the tool bar and can still be
    // found by name, so it is disabled as well.
    editBtn->setEnabled(false);
  }
  button(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save|Saves the document to a file"),
         [this] { Save(); });
  button(QStringLiteral("MailButton"), QStringLiteral("Mail"), QStringLiteral("Mail|Mails the document"),
         [this] { Mail(); });
  button(QStringLiteral("refreshButton"), QStringLiteral("Refresh"),
         QStringLiteral("Refresh|Refreshes the current view"), [this] { RefreshReport(); });
  button(QStringLiteral("PrintSetupBtn"), QStringLiteral(" Setup "),
         QStringLiteral("Setup Printer|Selects printer and printer options"), [this] { PrinterSetup(); });

  templatePanel_ = new QWidget(tools);
  templatePanel_->setObjectName(QStringLiteral("TemplatePanel"));
  auto* row = new QHBoxLayout(templatePanel_);
  row->setContentsMargins(8, 0, 4, 0);
  auto* label = new QLabel(QStringLiteral("&Use Template:"), templatePanel_);
  templateList_ = new QComboBox(templatePanel_);
  templateList_->setObjectName(QStringLiteral("TemplateList"));
  templateList_->setToolTip(QStringLiteral("Select Template"));
  templateList_->setStatusTip(QStringLiteral("Selects the template document used to format the display"));
  templateList_->setMinimumContentsLength(16);
  label->setBuddy(templateList_);
  row->addWidget(label);
  row->addWidget(templateList_);
  // A widget in a tool bar is shown and hidden through the action that addWidget returns, not
  // through the widget itself. chooseTemplateName and templatePanelShown therefore work on this
  // action.
  QAction* panel = tools->addWidget(templatePanel_);
  panel->setObjectName(QStringLiteral("TemplatePanelAction"));
  panel->setVisible(viewOptions_ & dvPrintView);
  // textActivated comes only from a choice by the user. Filling the list and setting its index in
  // fillTemplateList does not raise it, so that starts no second rendering.
  connect(templateList_, &QComboBox::textActivated, this, [this](const QString& name) { ChooseTemplate(name); });

  auto* frame = new QWidget(this);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  rich_ = new QTextEdit(frame);
  rich_->setObjectName(QStringLiteral("RichEdit"));
  rich_->setReadOnly(true);
  rich_->setFrameShape(QFrame::NoFrame);
  rich_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* browser = new ReportBrowser(frame);
  html_ = browser;
  html_->setObjectName(QStringLiteral("HTMLViewer"));
  html_->setFrameShape(QFrame::NoFrame);
  html_->setOpenLinks(false);
  html_->setOpenExternalLinks(false);
  html_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  {
    QFont f(QStringLiteral("Times New Roman"));
    f.setStyleHint(QFont::Serif);
    html_->document()->setDefaultFont(f);
  }
  // Links inside the report (list table to detail, back to the list) move
  // within it; nothing is opened.
  connect(html_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // Scrolls when the link has a fragment and lacks a path or a scheme, as "#item" does. A full
    // address with scheme and path, or a link without a fragment, has no effect.
    if (!url.fragment().isEmpty() && (url.path().isEmpty() || url.scheme().isEmpty()))
      html_->scrollToAnchor(url.fragment());
  });
  html_->hide();
  layout->addWidget(rich_);
  layout->addWidget(html_);
  setCentralWidget(frame);

  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu"));
  QAction* all = popup->addAction(QStringLiteral("Select All"));
  all->setObjectName(QStringLiteral("SelectAll1"));
  all->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
  all->setShortcutContext(Qt::WindowShortcut);
  connect(all, &QAction::triggered, this, [this] { SelectAll(); });
  QAction* copy = popup->addAction(QStringLiteral("Copy"));
  copy->setObjectName(QStringLiteral("Copy1"));
  copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
  connect(copy, &QAction::triggered, this, [this] { Copy(); });
  QAction* refresh = popup->addAction(QStringLiteral("Refresh"));
  refresh->setObjectName(QStringLiteral("Refresh1"));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  connect(refresh, &QAction::triggered, this, [this] { RefreshReport(); });
  QAction* large = popup->addAction(QStringLiteral("Large Buttons"));
  large->setObjectName(QStringLiteral("LargeButtons1"));
  // Checked before the signal is connected, so the initial state triggers no change of the
  // buttons. Later changes reach setLargeButtons whether they come from the user or from the
  // program.
  large->setCheckable(true);
  large->setChecked(true);
  connect(large, &QAction::toggled, this, [tools](bool on) { setLargeButtons(*tools, on); });
  // The shortcuts work while the menu is closed only because the window itself holds the actions
  // too.
  addAction(all);
  addAction(copy);
  addAction(refresh);
  // Text views report the menu position in the coordinates of their viewport, so the viewport does
  // the mapping to the screen.
  for (QTextEdit* v : {rich_, static_cast<QTextEdit*>(html_)}) {
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this,
            [v, popup](const QPoint& at) { popup->popup(v->viewport()->mapToGlobal(at)); });
  }

  QStatusBar* status = statusPanel();
  statusText_ = new QLabel(status);
  statusText_->setObjectName(QStringLiteral("StatusText"));
  statusText_->setMinimumWidth(367);
  countText_ = new QLabel(status);
  countText_->setObjectName(QStringLiteral("RecordCount"));
  countText_->setAlignment(Qt::AlignCenter);
  countText_->setMinimumWidth(155);
  progress_ = new QProgressBar(status);
  progress_->setObjectName(QStringLiteral("Progress"));
  progress_->setFixedWidth(76);
  progress_->setTextVisible(false);
  progress_->hide();
  status->addWidget(statusText_, 1);
  status->addWidget(countText_);
  status->addWidget(progress_);

  // The size here is the default for a first use. restorePlacement comes last because it looks up
  // the bars and the "LargeButtons1" item by name, and these must exist by then.
  resize((viewOptions_ & dvPrintView) ? 640 : 450, 480);
  restorePlacement(*this, settingsSection());
}

// Gives the report a table object of its own, so that its cursor, filters and visible fields can
// change apart from the caller's. The crosstab is tested first because it would also pass as a
// plain filter table. Throws QtError when a crosstab cannot be copied.
std::unique_ptr<TFilterTable> reportTableCopy(db::TTable& source, QObject* parent) {
  if (auto* crosstab = dynamic_cast<TCrosstab*>(&source)) {
    // The settings and the result copied into a result table of the copy's
    // own; the caller's totals calculation stays with the caller's crosstab.
    auto copy = std::make_unique<TCrosstab>(parent);
    if (!copy->CopyFrom(*crosstab)) throw QtError(copy->LastError());
    return copy;
  }
  auto copy = std::make_unique<TFilterTable>(parent);
  copy->AssignTable(source);
  return copy;
}

void TPrintViewForm::buildReportTable(db::TTable& source) {
  // The copy has the window as parent and table_ as owner. Members are destroyed before QObject
  // deletes its children, and a deleted child leaves its parent's list, so it is freed once.
  table_ = reportTableCopy(source, this);
  table_->setObjectName(QStringLiteral("Table1"));
  table_->ReadOnly = true;
  if (!keyText_.isEmpty()) {
    // The record must be found however the caller's view was filtered.
    table_->FilterList().Clear();
    table_->Ranges.clear();
    table_->Sorts.clear();
    table_->setRangeActive(false);
    table_->setSortOrFilter(false);
    // Render searches by the first field of the primary index, so an index taken over from the
    // caller must not stay selected.
    table_->setIndexName(QString());
  }
  // The source's visible fields in its field order.
  auto* view = dynamic_cast<TFilterTable*>(&source);
  // Only the names are kept. Render applies them once its own table is open, and an empty list
  // leaves that table's visibility as it is.
  if (view && view->Active()) {
    for (int i = 0; i < view->ColumnCount(); ++i)
      if (view->Columns(i)->Visible) visibleFields_ << view->Columns(i)->FieldName();
  } else {
    for (int i = 0; i < source.FieldCount(); ++i)
      if (source.Fields(i)->Visible) visibleFields_ << source.Fields(i)->FieldName();
  }
  if (kind_ == SourceKind::WorkRequests || kind_ == SourceKind::Rules) {
    // The window's own calculation context over its own read-only tables.
    auto make = [this](const char* object, const char* table) {
      auto t = std::make_unique<db::TTable>(this);
      t->setObjectName(QString::fromLatin1(object));
      t->DatabaseName = app().logAlias;
      t->TableName = app().table(QString::fromLatin1(table));
      t->ReadOnly = true;
      return t;
    };
    tabLog_ = make("TabLog", "Log");
    tabRelate_ = make("TabRelate", "LogRel");
    tabAttach_ = make("TabAttach", "LogAtt");
    // The context works on the three tables made above, so they are created first.
    utils_ = new TMyAppUtils(this, tabAttach_.get(), tabLog_.get(), tabRelate_.get());
    if (kind_ == SourceKind::WorkRequests) {
      utils_->setPrintView(true);
      utils_->prepareLog(*table_);
    }
    // Table names that the engine asks for are answered by utils_. For crosstabs, filter tables
    // and plain tables no resolver is set here.
    TMyAppUtils* utils = utils_;
    engine_.TableResolver = [utils](const QString& name) { return utils->tableByName(name); };
  }
}

void TPrintViewForm::chooseTemplateName() {
  const TemplateInfoType& t = app().loginSettings.templates;
  switch (mode_) {
    case drFile:
      if (fileText_.isEmpty()) {
        templateName_ = t.printTemplate;
      } else {
        // The file name decides the format: "list.html" is cut to "htm" and takes the HTML
        // template, "list.txt" the text template, and any other ending, or none, the RTF template.
        // Without a name the print template is used, and Save asks for the file later.
        const QString e = ext3(fileText_);
        templateName_ = e == QLatin1String("txt")   ? t.textTemplate
                        : e == QLatin1String("htm") ? t.htmlTemplate
                                                    : t.rtfTemplate;
      }
      break;
    case drMail: templateName_ = t.mailTemplate; break;
    case drNotification: templateName_ = t.notifyTemplate; break;
    default: templateName_ = t.printTemplate; break;
  }
  // Mail and notifications may name their template.
  if ((mode_ == drMail || mode_ == drNotification) && !fileText_.isEmpty()) templateName_ = fileText_;
  // A table template applies to what is viewed, mailed or written to a
  // file; printing and sending keep the chosen template.
  if (mode_ == drView || mode_ == drMail || mode_ == drFile) {
    // Rules and crosstabs use the table template in each of these modes, filter tables and plain
    // tables only with dvPrintView. Once tableTemplate_ is set, Render takes it before
    // templateName_ and never fills the template list, which is why the panel is hidden.
    if (kind_ == SourceKind::Rules || kind_ == SourceKind::Crosstab ||
        (kind_ != SourceKind::WorkRequests && (viewOptions_ & dvPrintView))) {
      tableTemplate_ = app().serverPath + QStringLiteral("/Table.htm");
      if (QAction* a = findChild<QAction*>(QStringLiteral("TemplatePanelAction"))) a->setVisible(false);
    } else if (kind_ != SourceKind::WorkRequests) {
      // Without dvPrintView these tables get no template at all: Render leaves the engine's
      // template file empty.
      templateName_.clear();
    }
  }
}

bool TPrintViewForm::templatePanelShown() const {
  // An action's visible flag is its own, so the answer is the same before the window is on screen.
  const QAction* a = findChild<QAction*>(QStringLiteral("TemplatePanelAction"));
  return a && a->isVisible();
}

void TPrintViewForm::setStatus(const QString& text) {
  statusText_->setText(text);
  // Paints the text before the long step that follows. User input is held back, as in the progress
  // handler.
  if (isVisible()) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TPrintViewForm::setCountText(int count) {
  countText_->setText(QString::number(count) + QStringLiteral(" Record(s)"));
}

// Reads the template directory again, selects the template to use and sets it in the engine. False
// means that the directory has no template; the user has been told by then.
bool TPrintViewForm::fillTemplateList() {
  engine_.RefreshTemplateList();
  const QStringList& list = engine_.TemplateList();
  templateList_->clear();
  templateList_->addItems(list);
  if (list.isEmpty()) {
    ui::messageBox(QStringLiteral("Not Found"),
                   QStringLiteral("Cannot find any print templates in the template directory:\r") +
                       capitalisedPath(QDir::cleanPath(engine_.TemplateDir())),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  auto find = [&](const QString& name) {
    for (int i = 0; i < list.size(); ++i)
      if (list[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
  };
  int index = find(templateName_);
  if (index < 0) {
    // The configured template is gone: the default template of its type,
    // else the first of the list.
    const std::optional<TemplateFormat> format = TPrintDetail::formatOfExtension(QFileInfo(templateName_).suffix());
    // With "Letter.rtf" missing, "Default.rtf" is tried and then the first template in the list. A
    // name with an unknown ending goes straight to the first.
    if (format) index = find(QStringLiteral("Default.") + TPrintDetail::extensionOf(*format));
    if (index < 0) index = 0;
  }
  templateList_->setCurrentIndex(index);
  // The name is appended directly, so TemplateDir() must end with a separator.
  engine_.TemplateFile = engine_.TemplateDir() + list[index];
  return true;
}

// Prepares everything up to the template file and leaves the output to RefreshReport. It may be
// called again: an open table is not reopened. False means that there is no report, because of an
// error, a missing record or template, a refusal by the user, or a rendering already running.
bool TPrintViewForm::Render() {
  showTimer_.stop();
  if (rendering_) return false;
  rendering_ = true;
  // Clears the flag on every way out, early returns and exceptions included; a flag left set would
  // block all later renderings.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{rendering_};
  try {
    if (!table_->Active()) {
      if (!openTable(*table_)) return false;
      if (kind_ == SourceKind::WorkRequests) {
        if (db::TField* p = table_->FindField(app().field(QStringLiteral("_PRIORITY"))))
          p->Alignment = Qt::AlignCenter;
      }
    }
    // The caller's visible fields, the first field always first.
    if (!visibleFields_.isEmpty()) {
      // The first column stays visible even when the caller hid it. All other fields follow the
      // caller's list, compared without regard to case.
      const QString first = table_->ColumnCount() > 0 ? table_->Columns(0)->FieldName() : QString();
      for (int i = 0; i < table_->FieldCount(); ++i) {
        db::TField* f = table_->Fields(i);
        f->Visible = f->FieldName() == first || visibleFields_.contains(f->FieldName(), Qt::CaseInsensitive);
      }
    }
    if (engine_.PrintAll) {
      const int count = table_->RecNum();
      if (count > kLargeReport &&
          ui::messageBox(QStringLiteral("Large Report"),
                         QStringLiteral("You have selected ") + QString::number(count) + QStringLiteral(" Records.") +
                             QStringLiteral("\r\r") + QStringLiteral("Do you wish to continue?"),
                         ui::MsgIcon::Information, ui::Yes | ui::No) != ui::Yes)
        return false;
      // The title is built from the first column: with the label "Request" it reads "All Request
      // Detail". A column without a label gives its field name.
      db::TField* first = table_->ColumnCount() > 0 ? table_->Columns(0) : nullptr;
      const QString label = first ? (first->DisplayLabel.isEmpty() ? first->FieldName() : first->DisplayLabel)
                                  : QString();
      engine_.Title = QStringLiteral("All ") + label + QStringLiteral(" ") + QStringLiteral("Detail");
      setCountText(count);
    } else {
      engine_.Title = title_;
      db::TField* keyField = nullptr;
      // The key is looked up in the first field of the primary index, or in the table's first
      // field when there is no such index.
      const engine::TableDef def = table_->storedDefinition();
      if (const engine::IndexDef* primary = def.primaryIndex(); primary && !primary->fields.empty())
        keyField = table_->FindField(QString::fromStdString(primary->fields.front()));
      if (!keyField && table_->FieldCount() > 0) keyField = table_->Fields(0);
      bool found = false;
      if (keyField) {
        engine::Value key;
        bool numeric = false;
        switch (keyField->DataType()) {
          case engine::FieldType::SmallInt:
          case engine::FieldType::Integer:
          case engine::FieldType::Word:
          case engine::FieldType::AutoInc: {
            // Text that is not a whole number, such as "12a", leaves numeric false, so no search
            // is made and the record counts as not found. "0042" is searched as 42.
            const qlonglong n = keyText_.toLongLong(&numeric);
            if (numeric) key = engine::Value(static_cast<long long>(n));
            break;
          }
          default:
            // Other field types are searched with the text as it stands; the flag is set only to
            // let the search below run.
            numeric = true;
            key = engine::Value(keyText_.toStdString());
            break;
        }
        // RefreshReport does not search again, so later refreshes depend on the table staying on
        // the record found here.
        found = numeric && table_->FindKey({key});
      }
      if (!found) {
        ui::messageBox(QStringLiteral("Not Found"), QStringLiteral("Cannot access record: ") + keyText_,
                       ui::MsgIcon::Error, ui::OK);
        return false;
      }
    }
    // Cleared so that a built-in template from an earlier run does not remain. When the built-in
    // text is used, TemplateFile still holds the ".htm" name, and RefreshReport reads from that
    // name that the output is HTML.
    engine_.TemplateText.clear();
    if (!tableTemplate_.isEmpty()) {
      engine_.TemplateFile = tableTemplate_;
      // A server directory without its table template gets the plain list
      // table rather than a report that cannot be made.
      if (!QFileInfo(tableTemplate_).isFile()) engine_.TemplateText = TPrintDetail::builtInTableTemplate();
    } else if (viewOptions_ & dvPrintView) {
      if (!fillTemplateList()) return false;
    } else {
      engine_.TemplateFile.clear();
    }
    ui::trace(QStringLiteral("Report"), QStringLiteral("TemplateFile:") + engine_.TemplateFile);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Detail"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // RefreshReport refuses to run while the flag is set, so it has to be cleared before the call.
  rendering_ = false;
  return RefreshReport();
}

bool TPrintViewForm::htmlOutput() const { return engine_.Format() == TemplateFormat::Html; }

// Runs the engine over the open table and loads the viewer. It serves as the second half of Render
// and also on its own, for F5, the Refresh button and a newly chosen template. It does nothing
// while a rendering is running or before Render has opened the table.
bool TPrintViewForm::RefreshReport() {
  if (engine_.Rendering() || rendering_ || !table_->Active()) return false;
  rendering_ = true;
  QToolButton* button = qobject_cast<QToolButton*>(
      toolPanel()->widgetForAction(findChild<QAction*>(QStringLiteral("refreshButton"))));
  // Remembered once, so that the clean-up undoes what was done here even if the window is shown or
  // hidden meanwhile. A hidden window cannot show its own busy state, so it uses the application's
  // wait cursor.
  const bool visible = isVisible();
  if (visible) {
    if (button) button->setDown(true);
    SetBusy(this, true);
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  struct Restore {
    TPrintViewForm* w;
    QToolButton* b;
    bool visible;
    ~Restore() {
      w->rendering_ = false;
      if (visible) {
        if (b) b->setDown(false);
        SetBusy(w, false);
      } else {
        QApplication::restoreOverrideCursor();
      }
      w->statusText_->clear();
    }
  } restore{this, button, visible};
  try {
    // Labels as the rules say now, so that changes made meanwhile appear.
    // A crosstab's labels are its own.
    if (kind_ != SourceKind::WorkRequests && kind_ != SourceKind::Crosstab) {
      try {
        TRules& rules = ruleControl().RulesFor(*table_);
        rules.setUnloaded();
        rules.Apply(*table_);
      } catch (const std::exception&) {
        // A table without usable rules keeps its own labels.
      }
    }
    engine_.TableTitle = table_->TitleLines.isEmpty() ? windowTitle() : table_->TitleLines.join(QLatin1Char('\n'));
    // ext3 keeps three letters, so ".htm" and ".html" both count. Only a whole table in HTML gets
    // the list table and the links between list and detail; other reports run without options.
    const bool html = ext3(engine_.TemplateFile) == QLatin1String("htm");
    if (html && engine_.PrintAll) {
      engine_.Options = tpoWriteTable | tpoCellBorder | tpoLinktoDetail | tpoLinkToList;
      if (!tableTemplate_.isEmpty()) {
        engine_.Options |= tpoNoDetail;
        // With the table template a column is at least three letters "X" wide in Arial 10: if an X
        // takes 9 pixels, the minimum is 27.
        engine_.MinColWidth = 3 * QFontMetrics(QFont(QStringLiteral("Arial"), 10)).horizontalAdvance(QLatin1Char('X'));
      } else {
        engine_.MinColWidth = 0;
      }
    } else {
      engine_.Options = 0;
      engine_.MinColWidth = 0;
    }
    engine_.MainTable = table_.get();
    engine_.Render();
    if (engine_.PrintAll) setCountText(table_->RecNum());
  } catch (const std::exception& e) {
    // After a failure Print, Save and Mail must refuse to work, even if an earlier rendering
    // succeeded.
    rendered_ = false;
    ui::messageBox(QStringLiteral("Detail"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  rendered_ = true;
  // Writing to a file needs only engine_.Lines, so no viewer is loaded for it.
  if (mode_ != drFile) {
    setStatus(QStringLiteral("Loading..."));
    loadViewers();
  }
  return true;
}

void TPrintViewForm::loadViewers() {
  if (htmlOutput()) {
    // The cast holds because buildWindow creates html_ as a ReportBrowser. The directory is set
    // before the HTML so that images and style sheets are found while it loads.
    static_cast<ReportBrowser*>(html_)->baseDir = QDir::cleanPath(engine_.TemplateDir());
    html_->document()->setBaseUrl(QUrl::fromLocalFile(engine_.TemplateDir()));
    // Only viewing, printing and copying need the HTML as a document. Mail and the application
    // file take the lines themselves.
    if (mode_ == drView || mode_ == drPrint || mode_ == drClipboard)
      html_->setHtml(TPrintDetail::joinLines(engine_.Lines, QStringLiteral("\n")));
    rich_->hide();
    html_->show();
    return;
  }
  const QString text = TPrintDetail::joinLines(engine_.Lines, QStringLiteral("\n"));
  if (engine_.Format() == TemplateFormat::Rtf) {
    ui::readRtfText(text, *rich_->document());
  } else {
    rich_->document()->clear();
    rich_->document()->setDefaultFont(textReportFont());
    rich_->setFont(textReportFont());
    // Text reports align their columns with blanks, which wrapped lines would break up.
    rich_->setLineWrapMode(QTextEdit::NoWrap);
    rich_->setPlainText(text);
  }
  html_->hide();
  rich_->show();
}

// Used as the default ending in the save dialog and for the temporary file. A report without a
// template file is saved as "rtf".
QString TPrintViewForm::saveExtension() const {
  const QString e = QFileInfo(engine_.TemplateFile).suffix().toLower();
  return e.isEmpty() ? QStringLiteral("rtf") : e;
}

QString TPrintViewForm::saveFilter() const {
  // For RTF this is position 1, of which only "RTF Files (*.rtf)" goes to the dialog.
  const int i = engine_.Format() == TemplateFormat::Text ? 0 : engine_.Format() == TemplateFormat::Rtf ? 1 : 2;
  // "Text Files (*.txt)|*.txt": the part before the bar is the dialog's filter.
  return engine_.PrintFilters.value(i).section(QLatin1Char('|'), 0, 0);
}

// fileText_ serves here as a name without an ending: "Report" with an RTF template gives
// "Report.rtf" in the temporary directory.
QString TPrintViewForm::applicationFile() const {
  return QDir(os::temporaryDirectory()).filePath(fileText_ + QLatin1Char('.') + saveExtension());
}

// Prints the document in the viewer rather than the engine's lines, so it depends on loadViewers
// having filled it. False covers both a cancelled and a failed job.
bool TPrintViewForm::Print() {
  if (!rendered_) return false;
  QToolButton* button =
      qobject_cast<QToolButton*>(toolPanel()->widgetForAction(findChild<QAction*>(QStringLiteral("PrintBtn"))));
  const bool visible = isVisible();
  if (visible) {
    if (button) button->setDown(true);
    SetBusy(this, true);
  }
  struct Up {
    TPrintViewForm* w;
    QToolButton* b;
    bool visible;
    ~Up() {
      if (!visible) return;
      if (b) b->setDown(false);
      SetBusy(w, false);
    }
  } up{this, button, visible};
  QString error;
  std::unique_ptr<QPrinter> printer = ui::PrintService::instance().begin(title_, this, false, &error);
  if (!printer) {
    // An empty reason means that the user cancelled, which needs no message.
    if (!error.isEmpty()) ui::messageBox(QStringLiteral("Print"), error, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  printer->setDocName(title_);
  // Chosen by the output format and not by which viewer is visible, since neither is visible in a
  // window made for one action.
  printDocument(*(htmlOutput() ? html_->document() : rich_->document()), *printer);
  return true;
}

// The content follows the format of the template, not the ending of the name. Errors are shown
// here, so callers only need the result.
bool TPrintViewForm::SaveTo(const QString& fileName) {
  try {
    TPrintDetail::writeLines(fileName, engine_.Lines, engine_.Format());
    return true;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Save File"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

bool TPrintViewForm::Save() {
  if (!rendered_) return false;
  QString file;
  if (saveAsker()) {
    file = saveAsker()(saveExtension(), saveFilter());
  } else {
    QFileDialog dialog(this, QStringLiteral("Save File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(saveExtension());
    dialog.setNameFilter(saveFilter());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      file = dialog.selectedFiles().constFirst();
  }
  if (file.isEmpty()) return false;
  return SaveTo(file);
}

void TPrintViewForm::PrinterSetup() { ui::PrintService::instance().setup(this); }

void TPrintViewForm::Edit() {
  // The handler gets the report's own read-only copy with its current record, not the table the
  // window was opened with.
  if (edit_) edit_(*table_);
}

// In a window that is not shown neither viewer counts as visible, so the output format decides
// there. Copy makes the same choice.
void TPrintViewForm::SelectAll() { (html_->isVisible() || (!isVisible() && htmlOutput()) ? html_ : rich_)->selectAll(); }

void TPrintViewForm::Copy() {
  QTextEdit* viewer = (html_->isVisible() || (!isVisible() && htmlOutput())) ? html_ : rich_;
  const QTextCursor c = viewer->textCursor();
  // No selection counts as everything. characterCount includes the final paragraph mark: the text
  // "abc" counts 4, so a selection from 0 to 3 is the whole document.
  const bool whole = !c.hasSelection() ||
                     (c.selectionStart() == 0 && c.selectionEnd() >= viewer->document()->characterCount() - 1);
  const QTextDocumentFragment fragment = whole ? QTextDocumentFragment(viewer->document()) : c.selection();
  auto* mime = new QMimeData;
  const QString plain = fragment.toPlainText();
  mime->setText(plain);
  mime->setHtml(fragment.toHtml());
  // A whole RTF report is copied as the engine wrote it, with its formatting. A part of one, or
  // any other format, gets simple RTF made from the plain text.
  const QByteArray rtf = (whole && engine_.Format() == TemplateFormat::Rtf
                              ? TPrintDetail::joinLines(engine_.Lines, QStringLiteral("\r\n"))
                              : rtfOfPlainText(plain))
                             .toUtf8();
  // Programs ask for RTF under either name, so the same bytes are offered under both. The
  // clipboard takes ownership of the mime object.
  mime->setData(QStringLiteral("text/rtf"), rtf);
  mime->setData(QStringLiteral("application/rtf"), rtf);
  QApplication::clipboard()->setMimeData(mime);
}

void TPrintViewForm::ChooseTemplate(const QString& name) {
  if (name.isEmpty()) return;
  // Goes on through RefreshReport and not Render, because Render would select templateName_ again
  // and undo the choice.
  engine_.TemplateFile = engine_.TemplateDir() + name;
  if (isVisible()) RefreshReport();
}

void TPrintViewForm::showEvent(QShowEvent* e) {
  TZephForm::showEvent(e);
  // A window can be shown more than once, for instance after being minimized; a finished report is
  // not made again.
  if (!rendered_ && !showTimer_.isActive()) showTimer_.start();
}

void TPrintViewForm::closeEvent(QCloseEvent* e) {
  // Otherwise a window closed right after opening could still start its rendering.
  showTimer_.stop();
  TZephForm::closeEvent(e);
}

// Carries out the one action of a window that is never shown. Viewing and notifications have no
// action here and give false after rendering; a notification is sent through
// OpenNotificationReport.
bool TPrintViewForm::runAction() {
  if (!Render()) return false;
  switch (mode_) {
    case drPrint: return Print();
    case drFile:
      if (fileText_.isEmpty()) return Save();
      return SaveTo(fileText_);
    case drApplication: {
      // The file is not deleted afterwards, because the application may still be reading it when
      // this returns.
      const QString file = applicationFile();
      if (!SaveTo(file)) return false;
      if (appOpener()) return appOpener()(this, file);
      const os::LaunchResult r = os::launcher().openDocument(file);
      if (!r.ok)
        ui::messageBox(QStringLiteral("Cannot Open"),
                       QStringLiteral("Cannot open the application for the file:\r\r") + file, ui::MsgIcon::Error,
                       ui::OK);
      return r.ok;
    }
    case drClipboard:
      SelectAll();
      Copy();
      return true;
    case drMail: return Mail();
    default: return false;
  }
}

// Returns a window only for drView. The other modes give null after success as well, so null alone
// does not mean failure; errors have been shown to the user by then.
TPrintViewForm* OpenDetailReport(db::TTable& table, const QString& keyText, const QString& title,
                                 const QString& fileText, int mode, unsigned viewOptions, DetailEditHandler edit,
                                 QWidget* parent) {
  if (mode == drNotification) {
    // Notifications have their recipients and subject: OpenNotificationReport.
    return nullptr;
  }
  // Relies on the order of the mode constants, with drView the lowest and drClipboard the highest
  // one accepted.
  if (mode < drView || mode > drClipboard) return nullptr;
  try {
    auto* view = dynamic_cast<TFilterTable*>(&table);
    // A closed table counts as empty. A filter table is asked for RecNum, the same count that
    // Render shows, and other tables for RecordCount.
    const int count = !table.Active() ? 0 : view ? view->RecNum() : table.RecordCount();
    if (count <= 0) {
      ui::messageBox(QStringLiteral("Empty Report"), QStringLiteral("There is no data to report."),
                     ui::MsgIcon::Information, ui::OK);
      return nullptr;
    }
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Detail"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return nullptr;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct Cursor {
    ~Cursor() { QApplication::restoreOverrideCursor(); }
  } cursor;
  if (mode == drView) {
    TPrintViewForm* w = nullptr;
    try {
      w = new TPrintViewForm(table, keyText, title, fileText, mode, viewOptions, std::move(edit), parent);
    } catch (const std::exception& e) {
      ui::messageBox(QStringLiteral("Detail"), errorText(e), ui::MsgIcon::Error, ui::OK);
      return nullptr;
    }
    // Without this flag a window with a parent would be drawn inside it. It is set before showing
    // because changing window flags hides a widget.
    if (parent) w->setWindowFlag(Qt::Window, true);
    cascadeAndShow(*w);
    return w;
  }
  try {
    // Lives only for this block: runAction finishes the whole job before the window is destroyed.
    TPrintViewForm w(table, keyText, title, fileText, mode, viewOptions, std::move(edit), parent);
    w.setWindowFlag(Qt::Window, true);
    w.runAction();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Detail"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  return nullptr;
}

// Sends the rendered report by the route set in the options, where 2 is SMTP and 1 the Mapi mail
// client; any other value means that mail is switched off. Notifications have their own type,
// images and attachment settings and go out without a window.
bool TPrintViewForm::Mail() {
  if (!rendered_) return false;
  const bool notification = mode_ == drNotification;
  const MailSetup setup = currentMailSetup();
  const int type = notification ? setup.notifyType : setup.mailType;
  if (type != 1 && type != 2) {
    ui::messageBox(QStringLiteral("Mail Disabled"),
                   QStringLiteral("Mail is disabled.\r\rYou must change your options\rto enable Mail before you can "
                                  "send mail.\r\r"),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  const TemplateInfoType& t = app().loginSettings.templates;
  ReportMailInput in;
  in.notification = notification;
  in.workRequests = kind_ == SourceKind::WorkRequests;
  in.tableName = baseTableName(table_->TableName);
  in.keyText = keyText_;
  in.templateFile = engine_.TemplateFile;
  in.templateDir = engine_.TemplateDir();
  in.format = engine_.Format();
  in.lines = engine_.Lines;
  in.images = notification ? t.notifyImages : t.mailImages;
  in.attach = notification ? t.notifyAttach : t.mailAttach;
  in.title = title_;
  in.notifySubject = notification_.subject;
  in.addTitle = notification_.addTitle;
  in.recipients = notification_.recipients;

  // Declared outside the try block so that the handler can discard the prepared files. If the
  // preparation itself fails, the object is still empty there.
  ReportMail mail;
  bool keepFiles = false;
  try {
    mail = prepareReportMail(in);
    const MailContent content = mailContentOf(mail);
    if (notification) {
      ui::trace(QStringLiteral("Notify"), QStringLiteral("Send Notification"));
      sendMailNow(content, setup, true);
      ui::trace(QStringLiteral("Notify"), type == 2 ? QStringLiteral("SMTP Mail Sent") : QStringLiteral("Mapi Mail Sent"));
    } else if (type == 2) {
      // Here the user finishes the message in a form. A hidden report window is no use as its
      // parent, so the report's own parent takes that place.
      TSMTPForm::Execute(content.to, content.subject, content.body, content.files, setup, content.inlineImages,
                         isVisible() ? this : parentWidget());
    } else {
      sendMailNow(content, setup, false);
      // The mail client reads the files after the hand-off: they stay.
      keepFiles = true;
      ui::trace(QStringLiteral("Notify"), QStringLiteral("Mapi Mail Sent"));
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Mail"), errorText(e));
    ui::messageBox(QStringLiteral("Mail Not Sent"), QStringLiteral("Unable to send mail.\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
    discardReportMail(mail);
    // The caller of a notification gets the exception as well, after the message and the clean-up;
    // for ordinary mail the result false is enough.
    if (notification) throw;
    return false;
  }
  if (!keepFiles) discardReportMail(mail);
  return true;
}

// Renders and sends in one call, and returns true only when the mail was handed over. Unlike
// OpenDetailReport it catches nothing, so errors from creating the window or from sending reach
// the caller.
bool OpenNotificationReport(db::TTable& table, const QString& keyText, const QString& title,
                            const DetailNotification& notification, const QString& templateFile,
                            DetailEditHandler edit) {
  {
    auto* view = dynamic_cast<TFilterTable*>(&table);
    const int count = !table.Active() ? 0 : view ? view->RecNum() : table.RecordCount();
    if (count <= 0) {
      ui::messageBox(QStringLiteral("Empty Report"), QStringLiteral("There is no data to report."),
                     ui::MsgIcon::Information, ui::OK);
      return false;
    }
  }
  // In this mode the file text is the template's name and, unless empty, replaces the notification
  // template of the settings. dvPrintView makes Render look that name up in the template list.
  TPrintViewForm w(table, keyText, title, templateFile, drNotification, dvPrintView, std::move(edit));
  w.setWindowFlag(Qt::Window, true);
  // Mail reads the recipients, the subject and the title choice from here, so this must be set
  // before it is called.
  w.notification_ = notification;
  if (!w.Render()) return false;
  return w.Mail();
}

}  // namespace kesta::client
