/*
 * Runs the options dialog of one person, with pages for password, tabs, mail, notices, templates
 * and hints. load opens the people table, finds the record, checks the right to edit someone
 * else's, and fills the controls together with copies of the loaded values. The xxxChanged methods
 * compare controls with those copies, and updateEnabling opens OK from their result. OkClick then
 * saves part by part, posting the record after each one and refreshing most copies. The person's
 * settings travel in memo_, which is read from the record and written back whole. installOptions
 * connects the dialog to the menu and the lookup window.
 */
#include "client/options/OptsForm.h"

#include "client/controls/ZephForm.h"
#include "client/data/FilterList.h"
#include "client/data/Names.h"
#include "client/data/Rules.h"
#include "client/data/PeopleAccess.h"
#include "client/data/WriteSupport.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/lookup/LookupForm.h"
#include "client/notify/NotifyForm.h"
#include "client/startup/AppState.h"
#include "client/startup/LoginSecrets.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "platform/os/Paths.h"
#include "platform/ui/Help.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kesta::client {
namespace {

// The notice to the windows: the hint settings changed.
constexpr int kHintsChangedNotice = 11;
// Indexed by the current page of book_, as is kCategories below. A new page needs an entry at the
// same position in both arrays and in the order in which buildPages adds its pages; otherwise the
// help, the tree row and the page drift apart.
const int kHelpContexts[] = {147, 153, 545, 532, 526, 612};
const char* const kCategories[] = {" Password", " Tab Settings", " Mail Settings", " Notices", " Templates", " Hints"};

// The three hooks are shared by all dialogs and live in functions, so they exist from their first
// use, whatever the order of static initialisation. An empty hook has a meaning: without a chooser
// the normal file dialogs appear, without a saver "Save to File" is disabled, and without an
// editor the real rule window opens.
TOptsForm::FileChooser& fileChooser() {
  static TOptsForm::FileChooser chooser;
  return chooser;
}
TOptsForm::TabsSaver& tabsSaver() {
  static TOptsForm::TabsSaver saver;
  return saver;
}
TOptsForm::RuleEditor& ruleEditor() {
  static TOptsForm::RuleEditor editor;
  return editor;
}

QString noAmp(QString s) { return s.remove(QLatin1Char('&')); }

bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Gives nullptr when the table has no such field. Callers that write through the result rely on
// the field being there; text below is the tolerant way to read.
db::TField* field(db::TTable& t, const char* name) { return t.FindField(fieldName(QString::fromLatin1(name))); }

// A missing field, a NULL and an empty value all come back as an empty string, so callers need
// only one test.
QString text(db::TTable& t, const char* name) {
  db::TField* f = field(t, name);
  return f && !f->IsNull() ? f->AsString() : QString();
}

// Only the first three letters of the suffix count, in any case: "Report.HTML" is cut to "HTM" and
// matches, just as "report.htm" does, while "report.rtf" does not.
bool isHtml(const QString& file) { return QFileInfo(file).suffix().left(3).compare("htm", Qt::CaseInsensitive) == 0; }

// The template files offered: rtf, txt, htm and html files of the template
// directory.
QStringList templateFiles() {
  QDir dir(app().printTemplateDirectory);
  // These are bare file names without the directory. The combo boxes show them as they are, and
  // templatesFromControls puts the same text into the settings.
  return dir.entryList({"*.rtf", "*.txt", "*.htm", "*.html", "*.RTF", "*.TXT", "*.HTM", "*.HTML"}, QDir::Files,
                       QDir::Name | QDir::IgnoreCase);
}

// The match ignores case, so a stored "report.rtf" selects a file listed as "Report.rtf". The box
// then returns the other spelling, which is why templatesChanged ignores case as well. An empty
// name leaves nothing selected, and the box then reads as empty text.
void selectTemplate(QComboBox* box, const QString& name) {
  for (int i = 0; i < box->count(); ++i)
    if (sameText(box->itemText(i), name)) {
      box->setCurrentIndex(i);
      return;
    }
  // A template that is not in the directory (any more) stays as it was.
  if (!name.isEmpty()) {
    box->addItem(name);
    box->setCurrentIndex(box->count() - 1);
  } else {
    box->setCurrentIndex(-1);
  }
}

// An empty result means that the user cancelled; both callers stop on it.
QString chooseFile(bool save, const QString& start, QWidget* parent) {
  if (fileChooser()) return fileChooser()(save, start);
  const QString filter = QStringLiteral("Tab Settings (*.zkp)");
  return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("Save Tab Settings"), start, filter)
              : QFileDialog::getOpenFileName(parent, QStringLiteral("Load Tab Settings"), start, filter);
}

QLabel* buddyLabel(const QString& caption, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(caption, parent);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

void TOptsForm::setFileChooser(FileChooser chooser) { fileChooser() = std::move(chooser); }
void TOptsForm::setTabsSaver(TabsSaver saver) { tabsSaver() = std::move(saver); }
void TOptsForm::setRuleEditor(RuleEditor editor) { ruleEditor() = std::move(editor); }

// An empty person stands for the logged-in user. This only builds the controls: people_ stays
// unset until load has opened the table, so load must succeed before the dialog is shown.
TOptsForm::TOptsForm(const QString& person, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptsForm"));
  setWindowTitle(QStringLiteral("User Setup"));
  resize(600, 460);
  personId_ = (person.isEmpty() ? app().currentUserId : person).toUpper();
  own_ = sameText(personId_, app().currentUserId);
  if (app().permission) {
    admin_ = app().permission->has(right::EditRules);
    anyRight_ = app().permission->anyRight();
  }
  roles_ = {QStringLiteral("_OWNER"), QStringLiteral("_CLOSED_BY"), QStringLiteral("_CO_OWNER"),
            QStringLiteral("_AUTHOR")};
  buildPages();
}

TOptsForm::~TOptsForm() = default;

// The order of the blocks below is the page order. showPage receives the row of the category tree
// and uses it directly as the index into book_, so both must grow in step.
void TOptsForm::buildPages() {
  auto* main = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  main->addLayout(body, 1);
  categories_ = new QTreeWidget(this);
  categories_->setObjectName(QStringLiteral("CategoryList"));
  categories_->setHeaderHidden(true);
  categories_->setRootIsDecorated(false);
  categories_->setMaximumWidth(140);
  for (const char* c : kCategories) new QTreeWidgetItem(categories_, {QString::fromLatin1(c)});
  body->addWidget(categories_);
  book_ = new QStackedWidget(this);
  body->addWidget(book_, 1);
  // Connected only after the tree is filled and book_ exists, because showPage uses both and
  // adding rows could already move the current item.
  connect(categories_, &QTreeWidget::currentItemChanged, this,
          [this] { showPage(categories_->indexOfTopLevelItem(categories_->currentItem())); });

  // Password.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    newPassword_ = new QLineEdit(page);
    newPassword_->setObjectName(QStringLiteral("NewPassword"));
    newPassword_->setEchoMode(QLineEdit::Password);
    confirmPassword_ = new QLineEdit(page);
    confirmPassword_->setObjectName(QStringLiteral("ConfirmPassword"));
    confirmPassword_->setEchoMode(QLineEdit::Password);
    clearPassword_ = new QPushButton(QStringLiteral("C&lear Password"), page);
    clearPassword_->setObjectName(QStringLiteral("ClearPassword"));
    g->addWidget(buddyLabel(QStringLiteral("&New Password:"), newPassword_, page), 0, 0);
    g->addWidget(newPassword_, 0, 1);
    g->addWidget(buddyLabel(QStringLiteral("C&onfirm Password:"), confirmPassword_, page), 1, 0);
    g->addWidget(confirmPassword_, 1, 1);
    g->addWidget(clearPassword_, 2, 1, Qt::AlignLeft);
    g->setRowStretch(3, 1);
    for (QLineEdit* e : {newPassword_, confirmPassword_})
      connect(e, &QLineEdit::textChanged, this, [this] {
        // Typing a new password withdraws a pending "Clear Password". Emptying both boxes again
        // does not bring it back.
        if (!newPassword_->text().isEmpty() || !confirmPassword_->text().isEmpty()) passwordCleared_ = false;
        markChanged();
      });
    connect(clearPassword_, &QPushButton::clicked, this, [this] { ClearPasswordClick(); });
    book_->addWidget(page);
  }
  // Tab settings.
  {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    tabSource_ = new QLabel(page);
    tabSource_->setObjectName(QStringLiteral("TabSource"));
    defaultTabs_ = new QRadioButton(QStringLiteral("&Default Tabs"), page);
    defaultTabs_->setObjectName(QStringLiteral("DefaultTabs"));
    privateTabs_ = new QRadioButton(QStringLiteral("&Private Tabs"), page);
    privateTabs_->setObjectName(QStringLiteral("PrivateTabs"));
    fileTabs_ = new QRadioButton(QStringLiteral("Tabs &File:"), page);
    fileTabs_->setObjectName(QStringLiteral("FileTabs"));
    tabsPath_ = new QLineEdit(page);
    tabsPath_->setObjectName(QStringLiteral("TabsPath"));
    loadFile_ = new QPushButton(QStringLiteral("&Load from File"), page);
    loadFile_->setObjectName(QStringLiteral("LoadFromFile"));
    saveFile_ = new QPushButton(QStringLiteral("&Save to File"), page);
    saveFile_->setObjectName(QStringLiteral("SaveToFile"));
    saveFile_->setToolTip(QStringLiteral("Save Profile to a file"));
    v->addWidget(tabSource_);
    v->addWidget(defaultTabs_);
    v->addWidget(privateTabs_);
    v->addWidget(fileTabs_);
    v->addWidget(tabsPath_);
    auto* h = new QHBoxLayout;
    h->addWidget(loadFile_);
    h->addWidget(saveFile_);
    h->addStretch();
    v->addLayout(h);
    v->addStretch();
    for (QRadioButton* r : {defaultTabs_, privateTabs_, fileTabs_})
      connect(r, &QRadioButton::toggled, this, [this] { markChanged(); });
    connect(tabsPath_, &QLineEdit::textChanged, this, [this] { markChanged(); });
    connect(loadFile_, &QPushButton::clicked, this, [this] { LoadFromFileClick(); });
    connect(saveFile_, &QPushButton::clicked, this, [this] { SaveToFileClick(); });
    book_->addWidget(page);
  }
  // Mail settings.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    mailGrid_ = new QTableWidget(0, 2, page);
    mailGrid_->setObjectName(QStringLiteral("MailGrid"));
    mailGrid_->horizontalHeader()->hide();
    mailGrid_->verticalHeader()->hide();
    mailGrid_->horizontalHeader()->setStretchLastSection(true);
    mailGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mailPrivate_ = new QCheckBox(QStringLiteral("Use &Private Settings"), page);
    mailPrivate_->setObjectName(QStringLiteral("MailPrivate"));
    mailType_ = new QComboBox(page);
    mailType_->setObjectName(QStringLiteral("MailType"));
    // The position in this list is the stored mailType value, so the entries must not be
    // reordered.
    mailType_->addItems({QStringLiteral("Mail Disabled"), QStringLiteral("MAPI Mail"), QStringLiteral("SMTP Mail")});
    notifyType_ = new QComboBox(page);
    notifyType_->setObjectName(QStringLiteral("NotifyType"));
    // This list has no "disabled" entry, so its index is one lower than the stored notifyType:
    // MAPI is index 0 but value 1, SMTP is index 1 but value 2. The code adds or subtracts 1
    // wherever it crosses between them.
    notifyType_->addItems({QStringLiteral("MAPI Mail"), QStringLiteral("SMTP Mail")});
    smtpServer_ = new QLineEdit(page);
    smtpServer_->setObjectName(QStringLiteral("SmtpServer"));
    smtpEncoding_ = new QComboBox(page);
    smtpEncoding_->setObjectName(QStringLiteral("SmtpEncoding"));
    smtpEncoding_->addItems({QStringLiteral("MIME"), QStringLiteral("UU-Encode")});
    smtpUser_ = new QLineEdit(page);
    smtpUser_->setObjectName(QStringLiteral("SmtpUser"));
    smtpPassword_ = new QLineEdit(page);
    smtpPassword_->setObjectName(QStringLiteral("SmtpPassword"));
    smtpPassword_->setEchoMode(QLineEdit::Password);
    mailDefault_ = new QPushButton(QStringLiteral("Set as &Default for All Users"), page);
    mailDefault_->setObjectName(QStringLiteral("MailDefault"));
    mailTypeLabel_ = buddyLabel(QStringLiteral("&Mail Type:"), mailType_, page);
    notifyTypeLabel_ = buddyLabel(QStringLiteral("&Notification Type:"), notifyType_, page);
    serverLabel_ = buddyLabel(QStringLiteral("SMTP &Server:"), smtpServer_, page);
    encodingLabel_ = buddyLabel(QStringLiteral("SMTP &Encoding:"), smtpEncoding_, page);
    userLabel_ = buddyLabel(QStringLiteral("SMTP &User:"), smtpUser_, page);
    passwordLabel_ = buddyLabel(QStringLiteral("SMTP Pass&word:"), smtpPassword_, page);
    g->addWidget(new QLabel(QStringLiteral("Default Settings:"), page), 0, 0, 1, 2);
    g->addWidget(mailGrid_, 1, 0, 1, 2);
    g->addWidget(mailPrivate_, 2, 0, 1, 2);
    int row = 3;
    for (auto [l, w] : std::initializer_list<std::pair<QLabel*, QWidget*>>{{mailTypeLabel_, mailType_},
                                                                           {notifyTypeLabel_, notifyType_},
                                                                           {serverLabel_, smtpServer_},
                                                                           {encodingLabel_, smtpEncoding_},
                                                                           {userLabel_, smtpUser_},
                                                                           {passwordLabel_, smtpPassword_}}) {
      g->addWidget(l, row, 0);
      g->addWidget(w, row++, 1);
    }
    // The six settings above took rows 3 to 8, so row is 9 here and the button lands below them. A
    // further pair in the list moves it down by itself.
    g->addWidget(mailDefault_, row, 1, Qt::AlignRight);
    connect(mailPrivate_, &QCheckBox::toggled, this, [this] { markChanged(); });
    for (QComboBox* c : {mailType_, notifyType_, smtpEncoding_})
      connect(c, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    for (QLineEdit* e : {smtpServer_, smtpUser_, smtpPassword_})
      connect(e, &QLineEdit::textChanged, this, [this] { markChanged(); });
    connect(mailDefault_, &QPushButton::clicked, this, [this] { SetMailDefaultClick(); });
    book_->addWidget(page);
  }
  // Notices.
  {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    sendNotices_ = new QCheckBox(QStringLiteral("&Send Mail Notifications"), page);
    sendNotices_->setObjectName(QStringLiteral("SendNotices"));
    receiveNotices_ = new QCheckBox(QStringLiteral("Receive Mail No&tifications"), page);
    receiveNotices_->setObjectName(QStringLiteral("ReceiveNotices"));
    ruleList_ = new QTreeWidget(page);
    ruleList_->setObjectName(QStringLiteral("RuleList"));
    ruleList_->setRootIsDecorated(false);
    ruleList_->setHeaderLabels({QStringLiteral("Subject"), QStringLiteral("Condition")});
    ruleList_->setColumnWidth(0, 125);
    ruleList_->setColumnWidth(1, 250);
    v->addWidget(sendNotices_);
    v->addWidget(receiveNotices_);
    v->addWidget(ruleList_, 1);
    auto* h = new QHBoxLayout;
    newRule_ = new QPushButton(QStringLiteral("&New"), page);
    newRule_->setObjectName(QStringLiteral("NewRule"));
    modifyRule_ = new QPushButton(QStringLiteral("&Modify"), page);
    modifyRule_->setObjectName(QStringLiteral("ModifyRule"));
    removeRule_ = new QPushButton(QStringLiteral("&Remove"), page);
    removeRule_->setObjectName(QStringLiteral("RemoveRule"));
    upRule_ = new QPushButton(QStringLiteral("Move &Up"), page);
    upRule_->setObjectName(QStringLiteral("MoveUp"));
    downRule_ = new QPushButton(QStringLiteral("Move &Down"), page);
    downRule_->setObjectName(QStringLiteral("MoveDown"));
    for (QPushButton* b : {newRule_, modifyRule_, removeRule_, upRule_, downRule_}) h->addWidget(b);
    v->addLayout(h);
    // The signal is clicked and not toggled, so that loadPages can set the box without marking a
    // change. This switch also sets rulesChanged_, since it is handled as part of the shared
    // rules; the receive box below is a personal choice and sets notifyChanged_ alone.
    connect(sendNotices_, &QCheckBox::clicked, this, [this] {
      notifyChanged_ = rulesChanged_ = true;
      markChanged();
    });
    connect(receiveNotices_, &QCheckBox::clicked, this, [this] {
      notifyChanged_ = true;
      markChanged();
    });
    // Fires when a rule's check box is ticked or unticked. fillRuleList blocks the list's signals,
    // so rebuilding the rows does not end up here.
    connect(ruleList_, &QTreeWidget::itemChanged, this, [this] {
      notifyChanged_ = true;
      markChanged();
    });
    connect(ruleList_, &QTreeWidget::currentItemChanged, this, [this] { markChanged(); });
    connect(ruleList_, &QTreeWidget::itemDoubleClicked, this, [this] {
      if (ruleList_->topLevelItemCount() == 0)
        NewRule();
      else
        ModifyRule();
    });
    connect(newRule_, &QPushButton::clicked, this, [this] { NewRule(); });
    connect(modifyRule_, &QPushButton::clicked, this, [this] { ModifyRule(); });
    connect(removeRule_, &QPushButton::clicked, this, [this] { RemoveRule(); });
    connect(upRule_, &QPushButton::clicked, this, [this] { MoveRule(-1); });
    connect(downRule_, &QPushButton::clicked, this, [this] { MoveRule(1); });
    book_->addWidget(page);
  }
  // Templates.
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    templatesGrid_ = new QTableWidget(0, 2, page);
    templatesGrid_->setObjectName(QStringLiteral("TemplatesGrid"));
    templatesGrid_->horizontalHeader()->hide();
    templatesGrid_->verticalHeader()->hide();
    templatesGrid_->horizontalHeader()->setStretchLastSection(true);
    templatesGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    templatesPrivate_ = new QCheckBox(QStringLiteral("Use &Private Settings"), page);
    templatesPrivate_->setObjectName(QStringLiteral("TemplatesPrivate"));
    printTemplate_ = new QComboBox(page);
    printTemplate_->setObjectName(QStringLiteral("PrintTemplate"));
    mailTemplate_ = new QComboBox(page);
    mailTemplate_->setObjectName(QStringLiteral("MailTemplate"));
    notifyTemplate_ = new QComboBox(page);
    notifyTemplate_->setObjectName(QStringLiteral("NotifyTemplate"));
    const QStringList files = templateFiles();
    for (QComboBox* c : {printTemplate_, mailTemplate_, notifyTemplate_}) c->addItems(files);
    mailImages_ = new QCheckBox(QStringLiteral("&Send Images"), page);
    mailImages_->setObjectName(QStringLiteral("MailImages"));
    mailAttach_ = new QCheckBox(QStringLiteral("&Force Attachment"), page);
    mailAttach_->setObjectName(QStringLiteral("MailAttach"));
    notifyImages_ = new QCheckBox(QStringLiteral("Send &Images"), page);
    notifyImages_->setObjectName(QStringLiteral("NotifyImages"));
    notifyAttach_ = new QCheckBox(QStringLiteral("Force &Attachment"), page);
    notifyAttach_->setObjectName(QStringLiteral("NotifyAttach"));
    templatesDefault_ = new QPushButton(QStringLiteral("Set as &Default for All Users"), page);
    templatesDefault_->setObjectName(QStringLiteral("TemplatesDefault"));
    g->addWidget(new QLabel(QStringLiteral("Default Settings:"), page), 0, 0, 1, 3);
    g->addWidget(templatesGrid_, 1, 0, 1, 3);
    g->addWidget(templatesPrivate_, 2, 0, 1, 3);
    g->addWidget(buddyLabel(QStringLiteral("P&rint Template:"), printTemplate_, page), 3, 0);
    g->addWidget(printTemplate_, 3, 1, 1, 2);
    g->addWidget(buddyLabel(QStringLiteral("&Mail Template:"), mailTemplate_, page), 4, 0);
    g->addWidget(mailTemplate_, 4, 1, 1, 2);
    g->addWidget(mailImages_, 5, 1);
    g->addWidget(mailAttach_, 5, 2);
    g->addWidget(buddyLabel(QStringLiteral("&Notification Template:"), notifyTemplate_, page), 6, 0);
    g->addWidget(notifyTemplate_, 6, 1, 1, 2);
    g->addWidget(notifyImages_, 7, 1);
    g->addWidget(notifyAttach_, 7, 2);
    g->addWidget(templatesDefault_, 8, 2, Qt::AlignRight);
    connect(templatesPrivate_, &QCheckBox::toggled, this, [this] { markChanged(); });
    for (QComboBox* c : {printTemplate_, mailTemplate_, notifyTemplate_})
      connect(c, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    for (QCheckBox* c : {mailImages_, mailAttach_, notifyImages_, notifyAttach_})
      connect(c, &QCheckBox::toggled, this, [this] { markChanged(); });
    connect(templatesDefault_, &QPushButton::clicked, this, [this] { SetTemplatesDefaultClick(); });
    book_->addWidget(page);
  }
  // Hints: each box acts on the running client at once.
  {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    toolBarHints_ = new QCheckBox(QStringLiteral("Show &Toolbar Popup Hints"), page);
    toolBarHints_->setObjectName(QStringLiteral("ToolBarHints"));
    fieldHints_ = new QCheckBox(QStringLiteral("Show &Window Popup Hints"), page);
    fieldHints_->setObjectName(QStringLiteral("FieldHints"));
    longHints_ = new QCheckBox(QStringLiteral("Display &Long Hints"), page);
    longHints_->setObjectName(QStringLiteral("LongHints"));
    v->addWidget(toolBarHints_);
    v->addWidget(fieldHints_);
    v->addWidget(longHints_);
    v->addStretch();
    for (QCheckBox* c : {toolBarHints_, fieldHints_, longHints_})
      connect(c, &QCheckBox::clicked, this, [this] {
        // Only the user's own dialog may touch the running client. For another person the ticks
        // just wait in the boxes until OK writes them into that person's memo.
        if (own_) {
          app().toolBarHints = app().loginSettings.toolBarHints = toolBarHints_->isChecked();
          app().fieldHints = app().loginSettings.fieldHints = fieldHints_->isChecked();
          app().longHints = app().loginSettings.longHints = longHints_->isChecked();
        }
        markChanged();
      });
    book_->addWidget(page);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OkButton"));
  ok_->setToolTip(QStringLiteral("Applies changes and closes form"));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("HelpButton"));
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  main->addLayout(buttons);
  // OkClick returns false when a check or a save failed; the dialog then stays open with what the
  // user entered.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (OkClick()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ui::openHelp(kHelpContexts[book_->currentIndex()]); });
}

// Called by the tree and directly by other methods. A direct call moves the tree's current row,
// which emits the signal and enters here a second time with the same page; the row now matches, so
// the nested call goes straight on and the recursion ends. An index of -1, when no row is current,
// is ignored. The two default grids are refilled at each showing, so they follow the system
// settings.
void TOptsForm::showPage(int page) {
  if (page < 0 || page >= book_->count()) return;
  if (categories_->indexOfTopLevelItem(categories_->currentItem()) != page)
    categories_->setCurrentItem(categories_->topLevelItem(page));
  book_->setCurrentIndex(page);
  if (page == MailPage) fillMailGrid();
  if (page == TemplatesPage) fillTemplatesGrid();
  setCaption();
}

void TOptsForm::setCaption() {
  const QString caption = QString::fromLatin1(kCategories[book_->currentIndex()]);
  setWindowTitle(personId_.isEmpty() ? QStringLiteral("Options - New Person")
                                     : QStringLiteral("Options - ") + caption + QStringLiteral(" for ") + personId_);
}

// ---- loading --------------------------------------------------------------------------------

bool TOptsForm::locatePerson() {
  // On success the person's record is the current one of people_, and the code that reads and
  // writes fields depends on that. If the cursor already stands on the right ID, no search is made
  // and the index stays as it is.
  db::TTable& t = *people_;
  if (!t.IsEmpty() && sameText(t.Fields(0)->AsString(), personId_)) return true;
  t.First();
  t.setIndexName(QStringLiteral("_ALL_IDX"));
  // The active record of the ID: "_INACTIVE" 0 first in the index.
  if (t.FindKey({engine::Value(0LL), engine::Value(personId_.toStdString())})) return true;
  // Fallback for a record that the key search misses. One whose "_INACTIVE" is NULL, for example,
  // is no match for the key 0, but text gives an empty string for it, which is not "1", so it
  // counts as active here.
  for (t.First(); !t.Eof(); t.Next())
    if (sameText(t.Fields(0)->AsString(), personId_) && text(t, "_INACTIVE") != QLatin1String("1")) return true;
  return false;
}

// Returns false after showing its own message, and the dialog must then not be run. The order
// matters: the rights check needs the found record for its "_Perm" value, and updateEnabling
// compares controls with copies that loadPages has to set first.
bool TOptsForm::load() {
  try {
    people_ = openTableOf(app().lookupsAlias, tableName(QStringLiteral("People")));
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Database Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  bool found = false;
  try {
    // An error during the search is treated like a person who was not found, so the user gets the
    // login message and not a database one.
    found = !personId_.isEmpty() && locatePerson();
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    ui::messageBox(QStringLiteral("Invalid Login"), QStringLiteral("Invalid Login: ") + personId_, ui::MsgIcon::Error,
                   ui::OK);
    return false;
  }
  // Another person's options need the edit-rules right and a level not
  // above the editor's.
  if (!own_) {
    PeopleEditor editor;
    editor.userId = app().currentUserId;
    if (app().permission) {
      editor.level = app().permission->level();
      editor.editRules = app().permission->has(right::EditRules);
      editor.levelOf = [](const QString& g) { return permission().levelOf(g); };
    }
    // The check gives back a refusal with its caption and text, or nothing when the edit is
    // allowed. It runs before loadPages, so a refused editor never gets the person's settings into
    // the controls.
    if (auto refusal = checkPasswordChangeRight(editor, personId_, text(*people_, "_Perm"))) {
      ui::messageBox(refusal->caption, refusal->text, ui::MsgIcon::Error, ui::OK);
      return false;
    }
  }
  loadPages();
  showPage(PasswordPage);
  updateEnabling();
  return true;
}

// Fills each page and, beside it, the copies that the xxxChanged methods compare with. A new
// setting needs both, or OK will either miss its change or see one that nobody made.
void TOptsForm::loadPages() {
  db::TTable& t = *people_;
  memo_.setText(text(t, "_Settings"));
  TIniMemo& system = *app().systemSettings;

  // Templates and mail: what applies to the person.
  TemplateInfoType templates;
  // Read in layers: the system defaults first, then the person's own values on top, but only when
  // the memo says that private settings are in use.
  templates.read(system);
  templatesPrivateInEffect_ = memo_.readBool(QStringLiteral("Templates"), QStringLiteral("Private"), false);
  if (templatesPrivateInEffect_) templates.read(memo_);
  MailInfoType mail;
  mail.read(system, &memo_);
  mailPrivateInEffect_ = memo_.readBool(QStringLiteral("Mail"), QStringLiteral("Private"), false);
  // The logged-in user compares with what the running client uses.
  if (own_ && app().login.loggedIn) {
    // For the logged-in user the values of the running client replace those just read, so the
    // dialog shows what is really in use in this session.
    templates = app().loginSettings.templates;
    mail = app().loginSettings.mail;
  }
  templatesInEffect_ = templates;
  mailInEffect_ = mail;
  // Whether the settings are private comes from the person's memo, even when the other values were
  // taken from the running client.
  mailInEffect_.isPrivate = mailPrivateInEffect_;

  QSignalBlocker b1(templatesPrivate_), b2(mailPrivate_);
  selectTemplate(printTemplate_, templates.printTemplate);
  selectTemplate(mailTemplate_, templates.mailTemplate);
  selectTemplate(notifyTemplate_, templates.notifyTemplate);
  mailImages_->setChecked(templates.mailImages);
  mailAttach_->setChecked(templates.mailAttach);
  notifyImages_->setChecked(templates.notifyImages);
  notifyAttach_->setChecked(templates.notifyAttach);
  templatesPrivate_->setChecked(templatesPrivateInEffect_);
  // A stored value outside the list falls back to MAPI in both boxes: a mailType of 7 gives index
  // 1. For notifyType, 2 gives index 1 (SMTP), while 0 or 3 gives index 0.
  mailType_->setCurrentIndex(mail.mailType >= 0 && mail.mailType <= 2 ? mail.mailType : 1);
  notifyType_->setCurrentIndex(mail.notifyType >= 1 && mail.notifyType <= 2 ? mail.notifyType - 1 : 0);
  smtpServer_->setText(mail.smtpServer);
  smtpEncoding_->setCurrentIndex(mail.smtpEncoding >= 0 && mail.smtpEncoding <= 1 ? mail.smtpEncoding : 0);
  mailPrivate_->setChecked(mailPrivateInEffect_);
  // The SMTP log-in belongs to the user of this workstation.
  if (own_) credentials_ = SmtpCredentials::read(SmtpCredentials::defaultFile());
  smtpUser_->setText(credentials_.user);
  smtpPassword_->setText(credentials_.password);

  // Notification rules and the person's choices.
  rules_.LoadAll(system);
  rulesStamp_ = TZephNotifications::ReadStamp(system);
  rules_.LoadUserChoices(memo_);
  sendNotices_->setChecked(rules_.Enabled);
  receiveNotices_->setChecked(rules_.Active);
  fillRuleList();
  notifyChanged_ = rulesChanged_ = false;

  // Tab settings.
  const bool withPath = anyRight_;
  // Without any right the path is left blank and locked. pathLoaded_ is taken from the control and
  // not from the record, so this blank does not count as a change and the stored path is not
  // wiped.
  tabsPath_->setText(withPath ? text(t, "_Profile") : QString());
  tabsPath_->setReadOnly(!withPath);
  pathLoaded_ = tabsPath_->text();
  db::TField* type = field(t, "_Profile_Type");
  // The kind sits in the low four bits: a stored 0x12 gives 2, private tabs. The higher bits
  // belong to something else and are kept when saving. A missing or NULL field means 1, default
  // tabs.
  kindLoaded_ = type && !type->IsNull() ? int(type->AsInteger() & 0xF) : 1;
  privateTextLoaded_ = privateText_ = text(t, "_Profile_Info");
  privateTabs_->setEnabled(withPath);
  (kindLoaded_ == 1 ? defaultTabs_ : kindLoaded_ == 2 ? privateTabs_ : fileTabs_)->setChecked(true);
  // The label names the source that the running client uses, if the dialog is the user's own; that
  // can differ from the kind stored in the record, which the radio buttons show.
  const int inUse = own_ ? app().login.profileType : kindLoaded_;
  tabSource_->setText(QStringLiteral(" Tab Source (Currently using ") +
                      (inUse == 1 ? QStringLiteral("Default") : inUse == 2 ? QStringLiteral("Private")
                                                                           : QStringLiteral("File")) +
                      QStringLiteral(")"));

  // Hints.
  const bool hints[3] = {memo_.readBool("Settings", "ToolBarHints", true), memo_.readBool("Settings", "FieldHints", true),
                         memo_.readBool("Settings", "LongHints", true)};
  const bool inEffect[3] = {app().toolBarHints, app().fieldHints, app().longHints};
  // The starting point is what the user sees now: the running client's state for the own dialog,
  // the memo for another person. A hint that the memo does not mention counts as switched on.
  for (int i = 0; i < 3; ++i) hintsAtOpen_[i] = own_ ? inEffect[i] : hints[i];
  toolBarHints_->setChecked(hintsAtOpen_[0]);
  fieldHints_->setChecked(hintsAtOpen_[1]);
  longHints_->setChecked(hintsAtOpen_[2]);
  newPassword_->clear();
  confirmPassword_->clear();
  passwordCleared_ = false;
}

// Joins the conditions into one line for the list, each as the quoted field name and its
// description, parted by ", ". A rule without conditions gives an empty text.
QString TOptsForm::ruleConditionText(const TZephNotify& rule) const {
  QStringList parts;
  for (int i = 0; i < rule.Condition.Count(); ++i) {
    const TFilteritem* item = rule.Condition.Items(i);
    parts << QLatin1Char('"') + item->FieldName + QStringLiteral("\" ") + Describe(*item);
  }
  return parts.join(QStringLiteral(", "));
}

// Row i of the list stands for rule i of rules_, and the commands depend on that match. Clearing
// the list loses the current row, so a command that wants one selected must set it again
// afterwards.
void TOptsForm::fillRuleList() {
  QSignalBlocker block(ruleList_);
  ruleList_->clear();
  for (int i = 0; i < rules_.Count(); ++i) {
    TZephNotify* r = rules_.Items(i);
    auto* item = new QTreeWidgetItem(ruleList_, {r->Subject, ruleConditionText(*r)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, r->Receive ? Qt::Checked : Qt::Unchecked);
  }
}

// Shows the system defaults only; the nullptr leaves out any personal memo. The server and
// encoding are shown if either mail or notifications use SMTP, and read "Disabled" otherwise.
void TOptsForm::fillMailGrid() {
  MailInfoType sys;
  sys.read(*app().systemSettings, nullptr);
  const bool smtp = sys.mailType == MailInfoType::Smtp || sys.notifyType == MailInfoType::Smtp;
  // An index outside the list shows the first entry. A notifyType of 0, for example, arrives as -1
  // and reads "MAPI Mail".
  auto entry = [](QComboBox* box, int i) { return box->itemText(i >= 0 && i < box->count() ? i : 0); };
  const QList<QPair<QString, QString>> rows = {
      {noAmp(mailTypeLabel_->text()), entry(mailType_, sys.mailType)},
      {noAmp(notifyTypeLabel_->text()), entry(notifyType_, sys.notifyType - 1)},
      {noAmp(serverLabel_->text()), smtp ? sys.smtpServer : QStringLiteral("Disabled")},
      {noAmp(encodingLabel_->text()), smtp ? entry(smtpEncoding_, sys.smtpEncoding) : QStringLiteral("Disabled")}};
  mailGrid_->setRowCount(rows.size());
  for (int i = 0; i < rows.size(); ++i) {
    mailGrid_->setItem(i, 0, new QTableWidgetItem(rows[i].first));
    mailGrid_->setItem(i, 1, new QTableWidgetItem(rows[i].second));
  }
}

void TOptsForm::fillTemplatesGrid() {
  TemplateInfoType sys;
  sys.read(*app().systemSettings);
  // Builds the suffix after a template name from the captions of the check boxes: with both
  // options set it is " [Send Images, Force Attachment]", with none it is empty, so the name
  // stands alone.
  auto options = [](bool images, bool attach, QCheckBox* i, QCheckBox* a) {
    QStringList set;
    if (images) set << noAmp(i->text());
    if (attach) set << noAmp(a->text());
    return set.isEmpty() ? QString() : QStringLiteral(" [") + set.join(QStringLiteral(", ")) + QLatin1Char(']');
  };
  const QList<QPair<QString, QString>> rows = {
      {QStringLiteral("Print Template:"), sys.printTemplate},
      {QStringLiteral("Mail Template:"), sys.mailTemplate + options(sys.mailImages, sys.mailAttach, mailImages_, mailAttach_)},
      {QStringLiteral("Notification Template:"),
       sys.notifyTemplate + options(sys.notifyImages, sys.notifyAttach, notifyImages_, notifyAttach_)}};
  templatesGrid_->setRowCount(rows.size());
  for (int i = 0; i < rows.size(); ++i) {
    templatesGrid_->setItem(i, 0, new QTableWidgetItem(rows[i].first));
    templatesGrid_->setItem(i, 1, new QTableWidgetItem(rows[i].second));
  }
}

// ---- state ----------------------------------------------------------------------------------

int TOptsForm::chosenKind() const { return defaultTabs_->isChecked() ? 1 : privateTabs_->isChecked() ? 2 : 3; }

// Starts from a copy of the loaded settings, so that members without a control on the page keep
// their values when the result is written.
MailInfoType TOptsForm::mailFromControls() const {
  MailInfoType m = mailInEffect_;
  m.mailType = mailType_->currentIndex();
  m.notifyType = notifyType_->currentIndex() + 1;
  m.smtpServer = smtpServer_->text().trimmed();
  m.smtpEncoding = smtpEncoding_->currentIndex();
  m.isPrivate = mailPrivate_->isChecked();
  return m;
}

// The "private" choice is not part of the result; callers that need it ask templatesPrivate_
// themselves.
TemplateInfoType TOptsForm::templatesFromControls() const {
  TemplateInfoType t = templatesInEffect_;
  t.printTemplate = printTemplate_->currentText();
  t.mailTemplate = mailTemplate_->currentText();
  t.notifyTemplate = notifyTemplate_->currentText();
  t.mailImages = mailImages_->isChecked();
  t.mailAttach = mailAttach_->isChecked();
  t.notifyImages = notifyImages_->isChecked();
  t.notifyAttach = notifyAttach_->isChecked();
  return t;
}

// Tells whether the typed text is a new password. The record holds a hash, so the two are compared
// through passwordMatches, and typing the present password again is no change. An empty box never
// counts: removing a password goes only through passwordCleared_, which is handled apart from
// this.
bool TOptsForm::passwordEdited() const {
  if (!people_ || !field(*people_, "_Password")) return false;
  if (passwordCleared_) return false;
  const QString stored = text(*people_, "_Password");
  const QString typed = newPassword_->text();
  if (stored.isEmpty()) return !typed.isEmpty();
  return !typed.isEmpty() && !passwordMatches(typed, stored);
}

bool TOptsForm::mailChanged() const {
  const MailInfoType m = mailFromControls();
  return m.isPrivate != mailPrivateInEffect_ || m.mailType != mailInEffect_.mailType ||
         m.notifyType != mailInEffect_.notifyType || m.smtpServer != mailInEffect_.smtpServer ||
         m.smtpEncoding != mailInEffect_.smtpEncoding;
}

bool TOptsForm::credentialsChanged() const {
  return own_ && (smtpUser_->text() != credentials_.user || smtpPassword_->text() != credentials_.password);
}

// Names are compared without regard to case, because selectTemplate may have picked a file whose
// spelling differs from the stored one.
bool TOptsForm::templatesChanged() const {
  const TemplateInfoType t = templatesFromControls();
  const TemplateInfoType& e = templatesInEffect_;
  return templatesPrivate_->isChecked() != templatesPrivateInEffect_ || !sameText(t.printTemplate, e.printTemplate) ||
         !sameText(t.mailTemplate, e.mailTemplate) || !sameText(t.notifyTemplate, e.notifyTemplate) ||
         t.mailImages != e.mailImages || t.mailAttach != e.mailAttach || t.notifyImages != e.notifyImages ||
         t.notifyAttach != e.notifyAttach;
}

bool TOptsForm::hintsChanged() const {
  return toolBarHints_->isChecked() != hintsAtOpen_[0] || fieldHints_->isChecked() != hintsAtOpen_[1] ||
         longHints_->isChecked() != hintsAtOpen_[2];
}

// With default tabs the path counts as empty, whatever the edit still shows, because OkClick will
// store an empty one. The private text matters only while private tabs are chosen.
bool TOptsForm::tabsChanged() const {
  const QString path = defaultTabs_->isChecked() ? QString() : tabsPath_->text();
  return chosenKind() != kindLoaded_ || path != pathLoaded_ ||
         (chosenKind() == 2 && privateText_ != privateTextLoaded_);
}

// A new password counts only when both boxes agree, so two different entries alone leave OK
// disabled. If something else was changed too, OK is open, and the comparison in OkClick catches
// the mismatch.
bool TOptsForm::changed() const {
  const bool newPassword = !newPassword_->text().isEmpty() && newPassword_->text() == confirmPassword_->text() &&
                           passwordEdited();
  return hintsChanged() || notifyChanged_ || mailChanged() || credentialsChanged() || templatesChanged() ||
         newPassword || tabsChanged() || passwordCleared_;
}

bool TOptsForm::mayEditOptions() const { return admin_ || own_; }

// Works out each state afresh from the controls, the rights and the loaded copies, so it can be
// called after any change without regard to what was changed before.
void TOptsForm::updateEnabling() {
  const bool may = mayEditOptions() && anyRight_ && people_ && !people_->ReadOnly;
  newPassword_->setEnabled(may);
  confirmPassword_->setEnabled(may);
  clearPassword_->setEnabled(may);
  defaultTabs_->setEnabled(may);
  privateTabs_->setEnabled(may && anyRight_);
  fileTabs_->setEnabled(may);
  tabsPath_->setEnabled(may);
  tabsPath_->setReadOnly(!anyRight_ || defaultTabs_->isChecked());
  // Reads the state set on the line above, so the order counts: with default tabs the path is
  // locked and there is nothing to load a file for.
  loadFile_->setEnabled(may && !tabsPath_->isReadOnly());
  // Saving needs both a saver hook and a private text that is not empty.
  saveFile_->setEnabled(may && bool(tabsSaver()) && !privateText_.isEmpty());

  // Mail page.
  const bool mailPrivate = mailPrivate_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{mailType_, notifyType_, mailTypeLabel_, notifyTypeLabel_})
    w->setEnabled(mailPrivate);
  // One SMTP choice is enough: with mail on MAPI and notifications on SMTP, the server fields are
  // still open. The private box must be ticked and mail enabled in the client as well.
  const bool smtp = mailPrivate && app().mailEnabled &&
                    (mailType_->currentIndex() == MailInfoType::Smtp || notifyType_->currentIndex() + 1 == MailInfoType::Smtp);
  for (QWidget* w : std::initializer_list<QWidget*>{smtpServer_, smtpEncoding_, serverLabel_, encodingLabel_})
    w->setEnabled(smtp);
  // The SMTP log-in is the running user's own.
  for (QWidget* w : std::initializer_list<QWidget*>{smtpUser_, smtpPassword_, userLabel_, passwordLabel_})
    w->setEnabled(smtp && own_);
  mailDefault_->setEnabled(admin_);

  // Templates page.
  const bool tplPrivate = templatesPrivate_->isChecked();
  for (QComboBox* c : {printTemplate_, mailTemplate_, notifyTemplate_}) c->setEnabled(tplPrivate);
  // The image and attachment options are open only for an HTML template, so they follow the chosen
  // file and close again when a text or RTF template is picked.
  const bool mailHtml = tplPrivate && isHtml(mailTemplate_->currentText());
  const bool notifyHtml = tplPrivate && isHtml(notifyTemplate_->currentText());
  mailImages_->setEnabled(mailHtml);
  mailAttach_->setEnabled(mailHtml);
  notifyImages_->setEnabled(notifyHtml);
  notifyAttach_->setEnabled(notifyHtml);
  templatesDefault_->setEnabled(admin_);

  // Notices page.
  sendNotices_->setEnabled(admin_);
  // The page closes in steps: without sending, the receive box is closed, and unless both are
  // ticked the rule list and its buttons are closed too.
  receiveNotices_->setEnabled(sendNotices_->isChecked());
  const bool both = sendNotices_->isChecked() && receiveNotices_->isChecked();
  ruleList_->setEnabled(both);
  newRule_->setEnabled(both && admin_);
  QTreeWidgetItem* current = ruleList_->currentItem();
  const int row = current ? ruleList_->indexOfTopLevelItem(current) : -1;
  // With no current row, row is -1 and the buttons for a selected rule stay off. In a list of
  // three rules, row 0 can only move down and row 2 only up.
  const bool selected = both && row >= 0;
  modifyRule_->setEnabled(selected);
  removeRule_->setEnabled(selected && admin_);
  upRule_->setEnabled(selected && admin_ && row > 0);
  downRule_->setEnabled(selected && admin_ && row < ruleList_->topLevelItemCount() - 1);

  ok_->setEnabled(changed());
}

// ---- commands -------------------------------------------------------------------------------

void TOptsForm::ClearPasswordClick() {
  if (ui::messageBox(QStringLiteral("Confirm Remove Password"), QStringLiteral("Clear password for ") + personId_ + "?",
                     ui::MsgIcon::Question, ui::Yes | ui::No | ui::Cancel) != ui::Yes)
    return;
  newPassword_->clear();
  confirmPassword_->clear();
  // Set last on purpose: clearing the first box while the second still holds text runs the
  // textChanged handler, which resets this flag. The password in the record stays until OkClick
  // saves.
  passwordCleared_ = true;
  updateEnabling();
}

void TOptsForm::LoadFromFileClick() {
  const QString file = chooseFile(false, tabsPath_->text(), this);
  if (file.isEmpty()) return;
  if (!QFileInfo::exists(file)) {
    ui::messageBox(QStringLiteral("File Not Found"), QStringLiteral("File not found: ") + file,
                   ui::MsgIcon::Information, ui::Yes | ui::No);
    return;
  }
  tabsPath_->setText(file);
  // Private tabs take over the file's content, which waits in privateText_ until OK. For file tabs
  // the path is all that is stored. If the file cannot be opened, the former private text stays.
  if (chosenKind() == 2) {
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) privateText_ = QString::fromUtf8(f.readAll());
  }
  updateEnabling();
}

void TOptsForm::SaveToFileClick() {
  if (!tabsSaver()) return;
  const QString file = chooseFile(true, tabsPath_->text(), this);
  // The success message appears only when the saver reports true; a cancelled file choice ends
  // here without one.
  if (file.isEmpty() || !tabsSaver()(file)) return;
  ui::messageBox(QStringLiteral("Tab Settings Saved"), QStringLiteral("Tab settings saved to: ") + file,
                 ui::MsgIcon::Information, ui::OK);
}

void TOptsForm::SetMailDefaultClick() {
  if (!admin_) return;
  MailInfoType m = mailFromControls();
  // The defaults go into the shared settings object at once, without waiting for OK, so cancelling
  // the dialog afterwards does not take them back. The grid is refilled to show them.
  m.write(*app().systemSettings, false);
  fillMailGrid();
}

void TOptsForm::SetTemplatesDefaultClick() {
  // As with the mail defaults, this acts at once. The right is tested here as well as in
  // updateEnabling, so the method does not depend on the state of its button.
  if (!admin_) return;
  TIniMemo& system = *app().systemSettings;
  const TemplateInfoType t = templatesFromControls();
  const QString s = QStringLiteral("Templates");
  system.writeString(s, "PrintTemplate", t.printTemplate);
  system.writeString(s, "MailTemplate", t.mailTemplate);
  system.writeBool(s, "MailImages", t.mailImages);
  system.writeBool(s, "MailAttach", t.mailAttach);
  system.writeString(s, "NotifyTemplate", t.notifyTemplate);
  system.writeBool(s, "NotifyImages", t.notifyImages);
  system.writeBool(s, "NotifyAttach", t.notifyAttach);
  fillTemplatesGrid();
}

// Opens the rule window on the log table and returns the edited or new rule, or nullptr after a
// cancel or when the table cannot be opened. The hook, if set, replaces all of this, and then no
// table is needed. The table is owned here and lives until Execute returns, which the window needs
// because it keeps a reference to it.
TZephNotify* runRuleWindow(TZephNotifications& rules, TZephNotify* rule, bool editable, const QStringList& users,
                           const QStringList& roles, QWidget* parent) {
  if (ruleEditor()) return ruleEditor()(rules, rule, editable);
  std::unique_ptr<db::TTable> log;
  try {
    log = openTableOf(app().logAlias, tableName(QStringLiteral("Log")));
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Database Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return nullptr;
  }
  // The field labels of the rules: the columns, conditions and roles of the
  // rule window show them (without them, labels made from the names).
  try {
    ruleControl().RulesFor(*log).Apply(*log);
  } catch (const std::exception& e) {
    // Only traced, as the window also works without the labels; a failure here must not keep the
    // user from editing the rule.
    ui::trace(QStringLiteral("Rules"), errorText(e));
  }
  return TNotifyForm::Execute(rules, rule, *log, editable, &TNotifyForm::SelectNames, users, roles, parent);
}

void TOptsForm::NewRule() {
  if (!admin_) return;
  // The names of the active people are gathered at the first need and kept for the life of the
  // dialog, so opening more rules does not read the whole table again. The window uses them to
  // check recipients.
  if (validUsers_.isEmpty()) {
    auto people = openTableOf(app().lookupsAlias, tableName(QStringLiteral("People")));
    for (people->First(); !people->Eof(); people->Next())
      if (text(*people, "_INACTIVE") != QLatin1String("1")) validUsers_ << people->Fields(0)->AsString();
  }
  TZephNotify* rule = runRuleWindow(rules_, nullptr, true, validUsers_, roles_, this);
  if (!rule) return;
  rule->Receive = true;
  fillRuleList();
  // A new rule is appended to the collection, so it is the last row of the rebuilt list.
  ruleList_->setCurrentItem(ruleList_->topLevelItem(ruleList_->topLevelItemCount() - 1));
  notifyChanged_ = rulesChanged_ = true;
  updateEnabling();
}

void TOptsForm::ModifyRule() {
  const int row = ruleList_->indexOfTopLevelItem(ruleList_->currentItem());
  if (row < 0 || row >= rules_.Count()) return;
  // Someone who may not edit rules can still open one to look at it. The window is then read-only
  // and checks no recipients, so the names are not gathered.
  if (admin_ && validUsers_.isEmpty()) {
    auto people = openTableOf(app().lookupsAlias, tableName(QStringLiteral("People")));
    for (people->First(); !people->Eof(); people->Next())
      if (text(*people, "_INACTIVE") != QLatin1String("1")) validUsers_ << people->Fields(0)->AsString();
  }
  // The check boxes of the list are the person's choices: keep them.
  for (int i = 0; i < rules_.Count(); ++i)
    rules_.Items(i)->Receive = ruleList_->topLevelItem(i)->checkState(0) == Qt::Checked;
  // Passing admin_ as the editable flag makes the window read-only for others, and the second test
  // stops such a call from ever marking the rules as changed.
  if (!runRuleWindow(rules_, rules_.Items(row), admin_, validUsers_, roles_, this) || !admin_) return;
  fillRuleList();
  ruleList_->setCurrentItem(ruleList_->topLevelItem(row));
  notifyChanged_ = rulesChanged_ = true;
  updateEnabling();
}

void TOptsForm::RemoveRule() {
  const int row = ruleList_->indexOfTopLevelItem(ruleList_->currentItem());
  if (!admin_ || row < 0 || row >= rules_.Count()) return;
  // The ticks live only in the list until they are copied. This must happen before Delete, while
  // row i still stands for rule i, and before fillRuleList, which sets the ticks again from
  // Receive.
  for (int i = 0; i < rules_.Count(); ++i)
    rules_.Items(i)->Receive = ruleList_->topLevelItem(i)->checkState(0) == Qt::Checked;
  rules_.Delete(row);
  fillRuleList();
  if (row > 0 && ruleList_->topLevelItemCount() > 0)
    ruleList_->setCurrentItem(ruleList_->topLevelItem(std::min(row, ruleList_->topLevelItemCount() - 1)));
  notifyChanged_ = rulesChanged_ = true;
  updateEnabling();
}

void TOptsForm::MoveRule(int delta) {
  const int row = ruleList_->indexOfTopLevelItem(ruleList_->currentItem());
  const int to = row + delta;
  // The target is tested at both ends: moving row 0 up gives -1, and moving the last row down
  // gives Count(); both are ignored. With no selection, row is -1 and nothing happens either.
  if (!admin_ || row < 0 || to < 0 || to >= rules_.Count()) return;
  for (int i = 0; i < rules_.Count(); ++i)
    rules_.Items(i)->Receive = ruleList_->topLevelItem(i)->checkState(0) == Qt::Checked;
  // The ticks were copied into the rules just above, so each one moves along with its rule and not
  // with its row.
  rules_.Move(row, to);
  fillRuleList();
  ruleList_->setCurrentItem(ruleList_->topLevelItem(to));
  notifyChanged_ = rulesChanged_ = true;
  updateEnabling();
}

// ---- OK -------------------------------------------------------------------------------------

void TOptsForm::beginEdit() {
  // Starts an edit only from the browse state, so it may be called several times before one post.
  // Each use is followed by postIfLive, or by cancelQuietly after an error.
  if (people_->State() == db::TDataSetState::Browse) people_->Edit();
}

void TOptsForm::postIfLive() {
  if (people_->State() != db::TDataSetState::Browse) people_->Post();
}

void TOptsForm::storeMemo() {
  beginEdit();
  // Replaces the whole settings text with memo_, so memo_ must be up to date with the record
  // before this runs. The record is left in edit state; the caller posts it.
  field(*people_, "_Settings")->setAsString(memo_.lines().join(QStringLiteral("\r\n")));
}

// Returns true when the dialog may close. The SMTP check comes before the first write. After that
// each part is posted by itself, so a later failure leaves the earlier ones saved, and the
// refreshed copies keep most of them from being written again at the next OK.
bool TOptsForm::OkClick() {
  if (!changed()) return true;
  if (!mayEditOptions()) return false;

  const MailInfoType mail = mailFromControls();
  // A server is demanded only for private settings; with the defaults in use, the person's own
  // server name does not matter.
  if (mail.isPrivate &&
      (mail.mailType == MailInfoType::Smtp || mail.notifyType == MailInfoType::Smtp) && mail.smtpServer.isEmpty()) {
    showPage(MailPage);
    smtpServer_->setFocus();
    ui::messageBox(QStringLiteral("STMP Server Required"), QStringLiteral("You must supply an SMTP server address.\r"),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }

  try {
    // Password.
    if (passwordCleared_ && newPassword_->text().isEmpty() && confirmPassword_->text().isEmpty()) {
      beginEdit();
      // The field becomes NULL and gets no hash of an empty text, so passwordEdited later sees
      // that there is no stored password.
      field(*people_, "_Password")->Clear();
      postIfLive();
      passwordCleared_ = false;
    } else if (passwordEdited()) {
      // Reached with two different entries only if another change had opened OK.
      if (newPassword_->text() != confirmPassword_->text()) {
        ui::messageBox(QStringLiteral("Passwords Not Matching"),
                       QStringLiteral("New password and confirm password do not match."), ui::MsgIcon::Error, ui::OK);
        showPage(PasswordPage);
        newPassword_->setFocus();
        return false;
      }
      beginEdit();
      // Only the hash reaches the record, never the typed text.
      field(*people_, "_Password")->setAsString(hashPassword(newPassword_->text()));
      postIfLive();
    }

    // Hints.
    if (hintsChanged()) {
      // hintsAtOpen_ is deliberately not refreshed after this, unlike the other copies: the test
      // at the end of the method still needs to see the change to notify the windows.
      memo_.writeBool("Settings", "ToolBarHints", toolBarHints_->isChecked());
      memo_.writeBool("Settings", "FieldHints", fieldHints_->isChecked());
      memo_.writeBool("Settings", "LongHints", longHints_->isChecked());
      storeMemo();
      postIfLive();
    }

    // Mail: the person's memo; the running client only for its own user.
    if (mailChanged()) {
      // Going back to the defaults only switches the "Private" mark off. The person's own values
      // stay in the memo and are there again when private settings are switched on later.
      if (mail.isPrivate)
        mail.write(memo_, true);
      else
        memo_.writeBool("Mail", "Private", false);
      storeMemo();
      postIfLive();
      // memo_ already holds the new mark at this point, so reading the settings again gives the
      // running client the defaults when private settings were switched off.
      if (own_) {
        if (mail.isPrivate)
          app().loginSettings.mail = mail;
        else
          app().loginSettings.mail.read(*app().systemSettings, &memo_);
      }
      mailInEffect_ = mail;
      mailPrivateInEffect_ = mail.isPrivate;
    }
    // The SMTP log-in goes to the user's own credentials file only.
    if (credentialsChanged()) {
      // The user name is trimmed, but the password is taken exactly as typed, since blanks can
      // belong to it.
      SmtpCredentials c{smtpUser_->text().trimmed(), smtpPassword_->text()};
      c.write(SmtpCredentials::defaultFile());
      credentials_ = c;
    }

    // Templates.
    if (templatesChanged()) {
      const TemplateInfoType t = templatesFromControls();
      // As with mail, the values are written only for private settings, while the mark below is
      // written in both cases, so former values stay in the memo.
      if (templatesPrivate_->isChecked()) {
        t.write(memo_);
      }
      memo_.writeBool("Templates", "Private", templatesPrivate_->isChecked());
      storeMemo();
      postIfLive();
      if (own_) {
        if (templatesPrivate_->isChecked()) {
          app().loginSettings.templates = t;
        } else {
          app().loginSettings.templates.read(*app().systemSettings);
        }
      }
      templatesInEffect_ = t;
      templatesPrivateInEffect_ = templatesPrivate_->isChecked();
    }

    // Notifications: the shared rules and the person's choices through the
    // rules' own save (stamp check, right check, new stamp).
    if (notifyChanged_) {
      rules_.Enabled = sendNotices_->isChecked();
      rules_.Active = receiveNotices_->isChecked();
      // The ticks are copied into the rules only now, because changing one sets just a flag. The
      // double bound keeps the loop inside both the list and the rules.
      for (int i = 0; i < rules_.Count() && i < ruleList_->topLevelItemCount(); ++i)
        rules_.Items(i)->Receive = ruleList_->topLevelItem(i)->checkState(0) == Qt::Checked;
      NotifyPageSave save;
      save.systemSettings = app().systemSettings.get();
      save.lookupsAlias = app().lookupsAlias;
      save.userName = personId_;
      save.mayEditRules = admin_;
      save.rulesChanged = rulesChanged_;
      save.loadedStamp = rulesStamp_;
      // On false the flags stay set and the dialog stays open, so the same changes can be tried
      // again with the next OK.
      if (!SaveNotificationPage(save, rules_)) return false;
      notifyChanged_ = rulesChanged_ = false;
      // The save gave the rules a new stamp. Without reading it here, a second save from the same
      // dialog would compare with the old one.
      rulesStamp_ = TZephNotifications::ReadStamp(*app().systemSettings);
      // The record was written by that save: read it again.
      people_->Refresh();
      // After the refresh the cursor may stand elsewhere, so the person is looked up again. The
      // exception goes to the handler below, which shows the message and keeps the dialog open.
      if (!locatePerson()) throw std::runtime_error("The person's record is gone.");
      // The record's settings text was changed outside memo_. Without this, a later storeMemo
      // would write the old text back over the choices just saved.
      memo_.setText(text(*people_, "_Settings"));
    }
  } catch (const std::exception& e) {
    // An edit that was begun but not posted is dropped first, so the record is back in browse
    // state for the next attempt.
    if (people_->State() != db::TDataSetState::Browse) cancelQuietly(*people_);
    ui::messageBox(QStringLiteral("Database Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }

  // Tab settings.
  QString path = defaultTabs_->isChecked() ? QString() : tabsPath_->text().trimmed();
  if (tabsChanged()) {
    const int kind = chosenKind();
    // The question is asked only for a tabs file. A path that begins with two slashes of either
    // kind, or that os::isNetworkPath accepts, passes without it, and so does an empty path.
    if (kind == 3 && !path.isEmpty() && !path.startsWith(QLatin1String("\\\\")) &&
        !path.startsWith(QLatin1String("//")) && !os::isNetworkPath(path)) {
      if (ui::messageBox(QStringLiteral("Not Networked File"),
                         QStringLiteral("The path is not a network drive.\rThe tab settings may not be available when "
                                        "you log in from another computer.\rUse tab settings file: ") +
                             path + QStringLiteral("?"),
                         ui::MsgIcon::Question, ui::OK | ui::Cancel) != ui::OK)
        return false;
    }
    // Converted before the comparison below, because login.profileFile receives the converted form
    // as well.
    if (!path.isEmpty()) path = os::universalName(path);
    // Must be worked out before login is overwritten further down. open hands the result to its
    // caller, which then loads the tabs again.
    if (own_)
      profileChanged_ = !sameText(path, app().login.profileFile) || kind != app().login.profileType;
    // The dialog is locked while the record is written; both the normal way and the error handler
    // have to unlock it again.
    setEnabled(false);
    try {
      beginEdit();
      field(*people_, "_Profile")->setAsString(path);
      field(*people_, "_Profile_Info")->setAsString(privateText_);
      db::TField* type = field(*people_, "_Profile_Type");
      const qint64 old = type->IsNull() ? 0 : type->AsInteger();
      // Only the low four bits are replaced: an old value of 0x21 with kind 3 gives 0x20 | 3 =
      // 0x23, so the higher bits survive.
      type->setAsInteger((old & ~qint64(0xF)) | kind);
      postIfLive();
      if (own_) {
        app().login.profileFile = path;
        app().login.profileType = kind;
      }
      kindLoaded_ = kind;
      pathLoaded_ = path;
      privateTextLoaded_ = privateText_;
    } catch (const std::exception&) {
      if (people_->State() != db::TDataSetState::Browse) cancelQuietly(*people_);
      setEnabled(true);
      ui::messageBox(QStringLiteral("Database Error"), QStringLiteral("Cannot save tab settings."),
                     ui::MsgIcon::Error, ui::OK);
      return false;
    }
    setEnabled(true);
  }
  // Sent last, when the other parts have been saved, and only for the user's own dialog, since
  // another person's hints do not affect this client.
  if (hintsChanged() && own_) ui::WindowNotifier::notifyWindows(kHintsChangedNotice);
  return true;
}

// False means that loading failed or that the user cancelled. profileChanged may be null for a
// caller that does not care about the tabs, and it is left unset when loading fails.
bool TOptsForm::open(const QString& person, QWidget* parent, bool* profileChanged) {
  TOptsForm form(person, parent);
  if (!form.load()) return false;
  const bool ok = form.exec() == QDialog::Accepted;
  if (profileChanged) *profileChanged = form.profileChanged();
  return ok;
}

// Registers the ways into the dialog and the saver for tab files. Until the saver is set, "Save to
// File" stays disabled.
void installOptions() {
  TZephForm::setWindowOpener(QStringLiteral("OptionsMenu1"), [](TZephForm& from) {
    // The cast gives nullptr if the menu belongs to another kind of window. The dialog still opens
    // then, but there are no tabs to ask about or to load again.
    auto* tim = qobject_cast<TTimForm*>(&from);
    // Unsaved tab changes are settled before the tab source can change.
    if (tim && tim->tabs().question() == ui::Cancel) return;
    bool profileChanged = false;
    TOptsForm::open(QString(), &from, &profileChanged);
    // The window's tabs are loaded again only if the user's own tab source changed; any other
    // option leaves them as they are.
    if (profileChanged && tim) tim->tabs().load();
  });
  TLookupForm::setOptionsOpener([](const QString& person, QWidget* parent) {
    return TOptsForm::open(person, parent);
  });
  TOptsForm::setTabsSaver([](const QString& file) {
    // The first main window that is a TTimForm supplies the tabs. If there is none the saver
    // reports false, and SaveToFileClick ends without its success message.
    for (QObject* w : ui::WindowNotifier::windows(QStringLiteral("main")))
      if (auto* tim = qobject_cast<TTimForm*>(w)) return tim->tabs().save(file, false);
    return false;
  });
}

}  // namespace kesta::client
