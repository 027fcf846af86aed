/*
 * Edits the discussion or flag note of a request, keeps the request's reference to it, and draws
 * the matching status-bar panels. The dialog loads the note the request points at, or starts a new
 * one with a heading; accept() then checks the recipients, puts the request in edit, posts the
 * note and only after that stores its number in the request. The note goes to its own table at
 * once, while the reference waits for the request's save. refreshMarkerPanels() reads the same
 * references back to show them, and RepairMarkers() derives them again from the notes.
 */
#include "client/detail/AttentionForm.h"

#include "client/controls/FilterDBGrid.h"
#include "client/data/FilterTable.h"
#include "client/data/Names.h"
#include "client/data/RequestSave.h"
#include "client/data/WorkData.h"
#include "client/detail/MarkerLogic.h"
#include "client/detail/ProbForm.h"
#include "client/mail/SelNamesForm.h"
#include "client/mail/ZephAddrBox.h"
#include "platform/base/QtError.h"
#include "platform/db/TTable.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/os/Clock.h"
#include "platform/ui/Help.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kesta::client {
namespace {

using detail::kDiscussNote;
using detail::kFlagNote;

QString field(const char* name) { return fieldName(QString::fromLatin1(name)); }

// One hook for the whole program, returned by reference because setFlagMailHook() replaces it in
// place.
TAttentionForm::FlagMailHook& flagMailHook() {
  static TAttentionForm::FlagMailHook hook;
  return hook;
}

QString userOf(TProbForm& form) {
  const auto& f = form.editor().user.userName;
  return f ? f() : QString();
}

// Reads a number from the request's row. A missing field and a null one both give 0, which
// findNote() takes as no note, so callers need no separate test.
qint64 logInt(TProbForm& form, const char* name) {
  const db::TField* f = form.log().FindField(field(name));
  return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

std::unique_ptr<db::TTable> openNotes() {
  auto t = std::make_unique<db::TTable>();
  t->setObjectName(QStringLiteral("AttentionNotes"));
  t->DatabaseName = QStringLiteral("Log");
  t->TableName = tableName(QStringLiteral("LogCmt"));
  t->Open();
  return t;
}

// Moves the table to the note with this request ID and number; callers read or edit the current
// row after a true result. A number of 0 is refused without a lookup.
bool findNote(db::TTable& notes, qint64 id, qint64 commentId) {
  return commentId != 0 &&
         notes.FindKey({engine::Value(static_cast<long long>(id)), engine::Value(static_cast<long long>(commentId))});
}

// The name is used only in hints, so an unknown user or a failing lookup gives an empty string and
// does not stop the panels from being drawn.
QString fullNameOf(const QString& user) {
  if (user.isEmpty()) return QString();
  try {
    db::TTable people;
    people.DatabaseName = QStringLiteral("Lookups");
    people.TableName = tableName(QStringLiteral("People"));
    people.Open();
    if (!people.FindKey({engine::Value(user.toStdString())})) return QString();
    return (people.FieldByName(field("_First_Name"))->AsString() + QLatin1Char(' ') +
            people.FieldByName(field("_Last_Name"))->AsString())
        .trimmed();
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Markers"), errorText(e));
    return QString();
  }
}

}  // namespace

// Takes the first column of People as the user ID. A row counts as active when _INACTIVE is null
// or 0, and also when the table has no such field. After an error the users read so far are
// returned.
QStringList TAttentionForm::activeUsers() {
  QStringList users;
  try {
    db::TTable people;
    people.DatabaseName = QStringLiteral("Lookups");
    people.TableName = tableName(QStringLiteral("People"));
    people.Open();
    const db::TField* inactive = people.FindField(field("_INACTIVE"));
    for (people.First(); !people.Eof(); people.Next())
      if (!inactive || inactive->IsNull() || inactive->AsInteger() == 0) users << people.Fields(0)->AsString();
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Markers"), errorText(e));
  }
  return users;
}

// Builds the controls for both modes, then loads the note the request refers to. The signals are
// connected only after the fields are filled, so loading does not run recipientsChanged();
// updateOk() is therefore called by hand at the end.
TAttentionForm::TAttentionForm(TProbForm& form, Mode mode) : QDialog(&form), form_(form), mode_(mode) {
  const bool flag = mode == Mode::Flag;
  setObjectName(QStringLiteral("AttentionForm"));
  notes_ = openNotes();
  form.workData().attachSideTable(*notes_);
  const qint64 id = form.shownId();
  auto* v = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  to_ = new TZephAddrBox(this);
  to_->setObjectName(QStringLiteral("ToEdit"));
  auto* select = new QPushButton(QStringLiteral("Select Names&..."), this);
  select->setObjectName(QStringLiteral("SelectNamesButton"));
  row->addWidget(new QLabel(QStringLiteral("To:"), this));
  row->addWidget(to_, 1);
  row->addWidget(select);
  v->addLayout(row);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("NoteMemo"));
  v->addWidget(memo_, 1);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName(QStringLiteral("OKButton"));
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
  QPushButton* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TAttentionForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TAttentionForm::reject);

  if (flag) {
    active_ = activeUsers();
    // existing_ is set only when the note is really found. A reference to a note that is gone
    // leads to a new note, as does a reference of 0.
    const qint64 cmt = logInt(form, "_Flag_Cmt");
    if (findNote(*notes_, id, cmt)) {
      existing_ = true;
      commentId_ = cmt;
      const QString recipients = notes_->FieldByName(field("_Recipients"))->AsString();
      // Stored recipients that do not match an active user are left out of the box, so OK saves
      // the note without them.
      const auto match = detail::matchRecipients(detail::parseNames(recipients), active_);
      to_->SetAddresses(match.known.join(QStringLiteral(", ")));
    }
  } else {
    to_->hide();
    select->hide();
    // Item 0 of the row is the "To:" label, the first widget added to it. It has no pointer of its
    // own, so a widget put before it would be hidden in its place.
    row->itemAt(0)->widget()->hide();
    const qint64 cmt = logInt(form, "_Discuss_Cmt");
    if (findNote(*notes_, id, cmt)) {
      existing_ = true;
      commentId_ = cmt;
    }
  }
  if (existing_) {
    memo_->setPlainText(notes_->FieldByName(field("_Comments"))->AsString());
    writer_ = notes_->FieldByName(field("_UPDATED_BY"))->AsString();
  } else {
    writer_ = userOf(form);
    memo_->setPlainText(detail::newMarkerHeading(flag, writer_) + QLatin1Char('\n'));
  }
  const int helpContext = flag ? (existing_ ? 377 : 386) : (existing_ ? 109 : 329);
  connect(help, &QPushButton::clicked, this, [helpContext] { ui::openHelp(helpContext); });
  setWindowTitle(flag ? (existing_ ? QStringLiteral(" Edit Flag") : QStringLiteral(" New Flag"))
                      : (existing_ ? QStringLiteral(" Edit Discuss Note") : QStringLiteral(" New Discuss Note")));
  resize(455, flag ? 300 : 250);
  connect(to_, &TZephAddrBox::addressesChanged, this, &TAttentionForm::recipientsChanged);
  connect(memo_, &QPlainTextEdit::textChanged, this, &TAttentionForm::updateOk);
  connect(select, &QPushButton::clicked, this, [this] {
    // The people to pick from; the picked ones join the address box.
    TSelNamesForm::Execute(*to_, 0, 378, this);
  });
  (flag ? static_cast<QWidget*>(to_) : memo_)->setFocus();
  updateOk();
}

TAttentionForm::~TAttentionForm() = default;

// A flag needs at least one name, except when an existing one is edited: there an empty box is
// allowed, and accept() then clears the request's flag reference. A discussion note needs text
// that is not just white space.
void TAttentionForm::updateOk() {
  if (mode_ == Mode::Flag)
    ok_->setEnabled(existing_ || !detail::parseNames(to_->text()).isEmpty());
  else
    ok_->setEnabled(!memo_->toPlainText().trimmed().isEmpty());
}

void TAttentionForm::recipientsChanged() {
  if (inRecipients_) return;
  inRecipients_ = true;
  const auto match = detail::matchRecipients(detail::parseNames(to_->text()), active_);
  const QString heading = detail::flagHeading(match.known, writer_.isEmpty() ? userOf(form_) : writer_);
  const QString text = memo_->toPlainText();
  // The memo is rewritten only while it is empty or still counts as a bare heading, so that text
  // the user has added is not overwritten when the names change.
  if (text.isEmpty() || detail::isMarkerHeading(text)) memo_->setPlainText(detail::withHeading(text, heading));
  updateOk();
  inRecipients_ = false;
}

bool TAttentionForm::postNote(const QString& text, const QStringList& recipients) {
  const qint64 id = form_.shownId();
  const bool flag = mode_ == Mode::Flag;
  // Only a key violation on a new note is tried again, with the number worked out afresh each
  // time. Attempts 0 to 19 may go round again, so the 21st failure is reported.
  for (int attempt = 0;; ++attempt) {
    try {
      // Edit() acts on the current row, so the note is looked up first. This path leaves the
      // number, date and writer alone; text, type and, for a flag, recipients are written below.
      if (existing_ && findNote(*notes_, id, commentId_)) {
        notes_->Edit();
      } else {
        // The next number below the lowest of the request's notes; another
        // workstation that took it first makes the post fail on the key.
        notes_->Refresh();
        // Starting at 0 means positive numbers do not count: notes 5, -1 and -2 give -2 and the
        // new note gets -3, while a request without notes starts at -1.
        qint64 lowest = 0;
        notes_->SetRange({engine::Value(static_cast<long long>(id)), engine::Value()},
                         {engine::Value(static_cast<long long>(id)), engine::Value(999999999)});
        for (notes_->First(); !notes_->Eof(); notes_->Next())
          lowest = std::min(lowest, notes_->FieldByName(field("_COMMENT_ID"))->AsLargeInt());
        notes_->CancelRange();
        commentId_ = lowest - 1;
        notes_->Append();
        notes_->FieldByName(field("_ID"))->setAsInteger(id);
        notes_->FieldByName(field("_COMMENT_ID"))->setAsInteger(commentId_);
        notes_->FieldByName(field("_Comment_Date"))->setAsDateTime(os::toDaySerial(os::now()));
        notes_->FieldByName(field("_UPDATED_BY"))->setAsString(userOf(form_));
      }
      notes_->FieldByName(field("_Comments"))->setAsString(text);
      notes_->FieldByName(field("_Comment_Type"))->setAsInteger(flag ? kFlagNote : kDiscussNote);
      if (flag) notes_->FieldByName(field("_Recipients"))->setAsString(recipients.join(QStringLiteral("\r\n")));
      notes_->Post();
      return true;
    } catch (const engine::EngineError& e) {
      // The failed row is dropped before the next attempt or the return. A failure of Cancel()
      // itself is swallowed, which keeps the original error as the one shown.
      try {
        notes_->Cancel();
      } catch (...) {
      }
      if (e.code() == engine::code::KeyViolation && !existing_ && attempt < 20) continue;
      ui::messageBox(windowTitle().trimmed(), errorText(e), ui::MsgIcon::Error, ui::OK);
      return false;
    } catch (const std::exception& e) {
      try {
        notes_->Cancel();
      } catch (...) {
      }
      ui::messageBox(windowTitle().trimmed(), errorText(e), ui::MsgIcon::Error, ui::OK);
      return false;
    }
  }
}

// Runs the OK steps in a fixed order: names, edit state, note, reference, mail. The reference has
// to come after the post because postNote() decides the number and may change it between attempts.
void TAttentionForm::accept() {
  const bool flag = mode_ == Mode::Flag;
  QStringList recipients;
  if (flag) {
    const auto match = detail::matchRecipients(detail::parseNames(to_->text()), active_);
    if (!match.unknown.isEmpty() &&
        ui::messageBox(QStringLiteral("Unknown Recipients"),
                       QStringLiteral("The following names are not valid users:\r\r") +
                           match.unknown.join(QStringLiteral(", ")) +
                           QStringLiteral("\r\rThese users will not be included.\r\r"),
                       ui::MsgIcon::Warning, ui::OK | ui::Cancel) != ui::OK)
      return;
    recipients = match.known;
    currentUserResult_ = recipients.contains(userOf(form_), Qt::CaseInsensitive);
  }
  const QString text = memo_->toPlainText();
  // The request is edited so that its save carries the new references.
  if (!form_.editor().IsEditing()) form_.EditButtonClick();
  // The request may not have gone into edit. Nothing has been posted at this point, so leaving
  // here does not create a note that no request points at.
  if (!form_.editor().IsEditing()) return;
  if (text.trimmed().isEmpty()) {
    // An empty note is not kept.
    QDialog::accept();
    return;
  }
  if (!postNote(text, recipients)) return;
  try {
    // With no recipients left the reference becomes 0: the note stays in the table, but the
    // request no longer points at it.
    if (flag)
      form_.log().FieldByName(field("_Flag_Cmt"))->setAsInteger(recipients.isEmpty() ? 0 : commentId_);
    else
      form_.log().FieldByName(field("_Discuss_Cmt"))->setAsInteger(commentId_);
  } catch (const std::exception& e) {
    ui::messageBox(windowTitle().trimmed(), errorText(e), ui::MsgIcon::Error, ui::OK);
    return;
  }
  if (flag && !recipients.isEmpty() && flagMailHook()) flagMailHook()(form_, recipients);
  QDialog::accept();
}

TAttentionForm::FlagMailHook TAttentionForm::setFlagMailHook(FlagMailHook hook) {
  return std::exchange(flagMailHook(), std::move(hook));
}

int TAttentionForm::ShowDiscussDialog(TProbForm& form) {
  TAttentionForm d(form, Mode::Discuss);
  const int r = d.exec();
  refreshMarkerPanels(form);
  return r;
}

int TAttentionForm::ShowFlagDialog(TProbForm& form, bool& currentUserIsRecipient) {
  TAttentionForm d(form, Mode::Flag);
  const int r = d.exec();
  currentUserIsRecipient = d.currentUserIsRecipient();
  refreshMarkerPanels(form);
  return r;
}

// ---- the panels -------------------------------------------------------------------------------

void refreshMarkerPanels(TProbForm& form) {
  QStatusBar* bar = form.statusPanel();
  if (!bar) return;
  // Finds a panel by object name and creates it only when missing, so repeated refreshes do not
  // add more labels. The picture is kept as a property because show() empties the label when the
  // marker is off.
  auto panel = [&](const char* name, const QPixmap& picture) {
    auto* l = bar->findChild<QLabel*>(QString::fromLatin1(name));
    if (!l) {
      l = new QLabel(bar);
      l->setObjectName(QString::fromLatin1(name));
      l->setFixedSize(20, 16);
      l->setProperty("picture", picture);
      bar->addPermanentWidget(l);
    }
    return l;
  };
  QLabel* flagPanel = panel("FlagPanel", TFilterDBGrid::flagPicture());
  QLabel* overduePanel = panel("OverduePanel", TFilterDBGrid::clockPicture());
  QLabel* discussPanel = panel("DiscussPanel", TFilterDBGrid::discussPicture());
  auto show = [](QLabel* l, bool on, const QString& hint) {
    l->setPixmap(on ? l->property("picture").value<QPixmap>() : QPixmap());
    l->setProperty("on", on);
    l->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    l->setProperty("hint", hint);
  };
  bool flag = false, discuss = false, overdue = false;
  QString flaggedBy, discussedBy;
  int days = 0;
  const qint64 id = form.shownId();
  try {
    if (id > 0 || form.editor().IsEditing()) {
      const qint64 flagCmt = logInt(form, "_Flag_Cmt");
      const qint64 discussCmt = logInt(form, "_Discuss_Cmt");
      // The notes are read only for a request that points at one.
      std::unique_ptr<db::TTable> notes;
      if (flagCmt != 0 || discussCmt != 0) notes = openNotes();
      if (notes && findNote(*notes, id, flagCmt)) {
        // A flag note alone does not light the panel: the logged-in user must be among its
        // recipients.
        flag = detail::isRecipient(notes->FieldByName(field("_Recipients"))->AsString(), userOf(form));
        flaggedBy = notes->FieldByName(field("_UPDATED_BY"))->AsString();
      }
      if (notes && findNote(*notes, id, discussCmt)) {
        discuss = true;
        discussedBy = notes->FieldByName(field("_UPDATED_BY"))->AsString();
      }
      if (const db::TField* f = form.log().FindField(QStringLiteral("_OVERDUE"))) overdue = !f->IsNull() && f->AsInteger() >= 1;
      if (const db::TField* f = form.log().FindField(QStringLiteral("_Days_Overdue"))) days = f->IsNull() ? 0 : f->AsInteger();
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Markers"), errorText(e));
  }
  show(flagPanel, flag, detail::flagHint(flag, fullNameOf(flaggedBy)));
  show(discussPanel, discuss, detail::discussHint(discuss, fullNameOf(discussedBy)));
  show(overduePanel, overdue, detail::overdueHint(overdue, days));
}

bool RepairMarkers(TProbForm& form) {
  static bool running = false;
  if (running) return false;
  running = true;
  // A nested call returns false while the flag is set. Clearing it in a destructor covers each of
  // the returns below.
  struct Done {
    ~Done() { running = false; }
  } done;
  const qint64 id = form.shownId();
  if (id <= 0) return false;
  qint64 discussFound = 0, flagFound = 0;
  try {
    auto notes = openNotes();
    notes->SetRange({engine::Value(static_cast<long long>(id)), engine::Value()},
                    {engine::Value(static_cast<long long>(id)), engine::Value(999999999)});
    // Numbers go down as notes are added: the newest comes first.
    for (notes->First(); !notes->Eof() && (discussFound == 0 || flagFound == 0); notes->Next()) {
      const int type = notes->FieldByName(field("_Comment_Type"))->AsInteger();
      const qint64 cmt = notes->FieldByName(field("_COMMENT_ID"))->AsLargeInt();
      // The first hit of each type wins, but a flag note without recipients is passed over. With
      // -3 a flag without recipients, -2 a discussion note and -1 a flag with recipients, the
      // request gets discuss -2 and flag -1.
      if (type == kDiscussNote && discussFound == 0) discussFound = cmt;
      if (type == kFlagNote && flagFound == 0 &&
          !notes->FieldByName(field("_Recipients"))->AsString().trimmed().isEmpty())
        flagFound = cmt;
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Markers"), errorText(e));
    // A failed read must end here: the found numbers may still be 0, and going on would clear
    // references that have a note.
    return false;
  }
  const bool discussDiffers = logInt(form, "_Discuss_Cmt") != discussFound;
  const bool flagDiffers = logInt(form, "_Flag_Cmt") != flagFound;
  if (!discussDiffers && !flagDiffers) return false;
  // Taken before EditButtonClick() changes it: only a request that was not being edited is saved
  // here. One already in edit just receives the references and waits for its own save.
  const bool wasBrowsing = !form.editor().IsEditing();
  TRequestEditor& editor = form.editor();
  // Stays set during the edit and the save below. The catch lets control reach the line that
  // clears it again.
  editor.suppressChecks = true;
  bool ok = false;
  try {
    if (wasBrowsing) form.EditButtonClick();
    if (editor.IsEditing()) {
      if (discussDiffers) form.log().FieldByName(field("_Discuss_Cmt"))->setAsInteger(discussFound);
      if (flagDiffers) form.log().FieldByName(field("_Flag_Cmt"))->setAsInteger(flagFound);
      ok = !wasBrowsing || form.SaveButtonClick();
    }
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Work Request"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  editor.suppressChecks = false;
  refreshMarkerPanels(form);
  return ok;
}

}  // namespace kesta::client
