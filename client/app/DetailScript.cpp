/*
 * Plays a script of commands against the detail, main and rules windows, and writes what those
 * windows show as text lines. startDetailScript reads the lines and hands them to a ScriptRun,
 * whose next() carries out one line, moves on and queues itself again, so the event loop runs
 * between two lines. A wait line is the exception: it is looked at again and again until its file
 * exists or its time is up. The steps call the windows' own handlers, and detailDump reads the
 * result back from the same windows.
 */
#include "client/app/DetailScript.h"

#include "client/data/Notes.h"
#include "client/data/Relations.h"
#include "client/detail/DetailPages.h"
#include "client/detail/NotesPage.h"
#include "client/detail/AttentionForm.h"
#include "client/detail/ProbForm.h"
#include "client/detail/RelatedPage.h"
#include "client/controls/KestaDataControl.h"
#include "client/rules/RulesForm.h"
#include "platform/db/TTable.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace kesta::client {

namespace {

constexpr int kLookForChanges = 6;

// The first window registered as "main" that is a widget, or null when there is none, so callers
// have to test it.
QWidget* mainWindow() {
  for (QObject* o : ui::WindowNotifier::windows(QStringLiteral("main")))
    if (auto* w = qobject_cast<QWidget*>(o)) return w;
  return nullptr;
}

// Writes UTF-8 with a newline after the last line: "a" and "b" become "a\nb\n", and an empty list
// becomes a single newline, which is what touch leaves. When the temporary file cannot be opened,
// an earlier file of that name stays as it was.
void writeLines(const QString& file, const QStringList& lines) {
  const QString temporary = file + QStringLiteral(".part");
  QFile f(temporary);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  f.close();
  // Another program waits for the file: it appears whole.
  QFile::remove(file);
  // QFile::rename does not overwrite, so the old file has to be removed before this.
  QFile::rename(temporary, file);
}

// Fills a line edit or a plain text edit. Null or another kind of control is passed over, because
// qobject_cast gives null for both.
void typeInto(QWidget* control, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(control)) {
    e->setFocus();
    e->setText(text);
    // setText sends textChanged but not textEdited, so handlers that listen for the user's typing
    // would miss the new text without this.
    emit e->textEdited(text);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(control)) {
    m->setFocus();
    m->setPlainText(text);
  }
}

// Holds the script and its place in it. It lives on the heap and deletes itself after the last
// line, so nothing may keep a pointer to it.
class ScriptRun : public QObject {
 public:
  explicit ScriptRun(QStringList lines) : lines_(std::move(lines)) {}

  // Handles the line at at_ and queues the next call. That call is queued after run() returns, so
  // a step that blocks, for example in a modal dialog, holds up the rest of the script.
  void next() {
    if (at_ >= lines_.size()) {
      deleteLater();
      return;
    }
    const QString line = lines_.at(at_).trimmed();
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    if (word == QStringLiteral("wait")) {
      // Returning here leaves at_ alone, so the same wait line is tested again 50 ms later.
      if (!QFile::exists(rest) && !waiting_.hasExpired()) {
        QTimer::singleShot(50, this, [this] { next(); });
        return;
      }
      // The file is tested again to tell its arrival from the end of the time limit. Giving up is
      // only traced; the script goes on with its next line.
      if (!QFile::exists(rest)) ui::trace(QStringLiteral("Detail script"), QStringLiteral("Gave up waiting for ") + rest);
    } else {
      ui::trace(QStringLiteral("Detail script"), line);
      run(word, rest);
    }
    ++at_;
    // Each line starts with a full minute, so the time earlier steps took is not taken from a
    // later wait.
    waiting_ = QDeadlineTimer(60000);
    QTimer::singleShot(0, this, [this] { next(); });
  }

 private:
  // Carries out one command. Commands for the main window need it to be a TTimForm, and those in
  // the last branch need an open detail window; without them, or with an unknown word, the line
  // does nothing. The windows are looked up anew for each line, since the line before may have
  // opened or closed one.
  void run(const QString& word, const QString& rest) {
    TProbForm* detail = TProbForm::instance();
    QWidget* main = mainWindow();
    auto* form = qobject_cast<TTimForm*>(main);
    if (line(word, "tab") && form) {
      // As a click on the tab.
      const int i = form->tabs().indexOf(rest);
      auto* bar = form->findChild<QTabBar*>(QStringLiteral("TabSet"));
      if (i >= 0 && bar) bar->setCurrentIndex(i);
      // Compares with the tab really shown, so this reports an unknown label as well as a switch
      // that did not take place.
      if (form->tabs().current() != i) ui::trace(QStringLiteral("Detail script"), QStringLiteral("No tab ") + rest);
    } else if (line(word, "open-current") && form) {
      form->openCurrentRequest();
    } else if (line(word, "new") && form) {
      form->newRequest();
    } else if (line(word, "list-end") && form) {
      form->grid().GoBottom();
    } else if (line(word, "open")) {
      TProbForm::ShowWorkRequest(rest, nullptr, true);
    } else if (line(word, "tick")) {
      ui::WindowNotifier::send(QStringLiteral("detail"), kLookForChanges);
      ui::WindowNotifier::send(QStringLiteral("main"), kLookForChanges);
      ui::WindowNotifier::send(QStringLiteral("rules"), kLookForChanges);
    } else if (line(word, "rule-label") && form) {
      // Only the first "=" separates: "_Title=a=b" gives the field "_Title" and the text "a=b".
      setRuleLabel(*form, rest.section(QLatin1Char('='), 0, 0), rest.section(QLatin1Char('='), 1));
    } else if (line(word, "dump")) {
      writeLines(rest, detailDump());
    } else if (line(word, "touch")) {
      writeLines(rest, {});
    } else if (line(word, "quit")) {
      if (main) main->close();
      else QApplication::quit();
    } else if (detail) {
      if (line(word, "edit")) detail->EditButtonClick();
      else if (line(word, "save")) detail->SaveButtonClick();
      else if (line(word, "cancel")) detail->CancelButtonClick();
      else if (line(word, "delete")) detail->Delete1Click();
      else if (line(word, "next")) detail->Next1Click();
      else if (line(word, "prior")) detail->Previous1Click();
      else if (line(word, "first")) detail->First1Click();
      else if (line(word, "last")) detail->Last1Click();
      else if (line(word, "note")) addNote(*detail, rest);
      else if (line(word, "relate")) relate(*detail, rest);
      else if (line(word, "flag")) flagUsers(*detail, rest);
      else if (line(word, "set"))
        typeInto(detail->controlOf(rest.section(QLatin1Char('='), 0, 0)), rest.section(QLatin1Char('='), 1));
    }
  }
  // Compares the whole word and its case, so "open" does not catch "open-current" and the order of
  // the tests does not matter.
  static bool line(const QString& word, const char* name) { return word == QLatin1String(name); }
  // Admin, Rules: the field's new label typed and saved with the Save button.
  static void setRuleLabel(QWidget& main, const QString& field, const QString& label) {
    // The menu action has to come first: the editor is asked for right after it.
    if (auto* rules = main.findChild<QAction*>(QStringLiteral("Rules1"))) rules->trigger();
    TRulesForm* editor = TRulesForm::instance();
    if (!editor || !editor->selectField(field)) {
      ui::trace(QStringLiteral("Detail script"), QStringLiteral("No rule editor for ") + field);
      return;
    }
    editor->EditButtonClick();
    typeInto(editor->findChild<QLineEdit*>(QStringLiteral("Rules_Label")), label);
    editor->SaveButtonClick();
    editor->close();
  }
  static void addNote(TProbForm& detail, const QString& text) {
    TNotesPage* notes = notesPageOf(detail);
    if (!notes) return;
    notes->AddComment();
    notes->memo()->setPlainText(text);
    // The button's handler serves both steps: the first call begins the note and this one saves
    // it. While the request is being edited this call is left out.
    if (detail.log().State() != db::TDataSetState::Edit) notes->AddComment();
  }
  // Takes "ID KIND", as in "12 parent". A kind that gives a negative number relates nothing.
  static void relate(TProbForm& detail, const QString& rest) {
    TRelatedPage* related = relatedPageOf(detail);
    const int kind = relationKindOf(rest.section(QLatin1Char(' '), 1, 1));
    if (related && kind >= 0) related->relateTo(rest.section(QLatin1Char(' '), 0, 0), kind);
  }

  // The flag dialog, filled in and confirmed as the user does.
  static void flagUsers(TProbForm& detail, const QString& names) {
    // The dialog is never executed, only filled in and accepted, so no modal loop stops the
    // script.
    TAttentionForm dialog(detail, TAttentionForm::Mode::Flag);
    dialog.addressBox()->setText(names);
    dialog.memo()->appendPlainText(QStringLiteral("Please have a look."));
    dialog.accept();
    refreshMarkerPanels(detail);
  }

  QStringList lines_;
  // Index of the line being handled; it stays put while a wait line is repeated.
  int at_ = 0;
  QDeadlineTimer waiting_{60000};
};

}  // namespace

// Each part is written only when its window exists, so with neither window open the list is empty.
QStringList detailDump() {
  QStringList out;
  if (TProbForm* d = TProbForm::instance()) {
    out << QStringLiteral("caption=") + d->windowTitle();
    out << QStringLiteral("id=") + QString::number(d->shownId());
    out << QStringLiteral("mode=") + d->modeIndicator()->text();
    for (const char* f : {"_ID", "_Title", "_OWNER", "_Status", "_Priority", "_Ext_Ref_ID", "_Nxt_Action"})
      out << QStringLiteral("field:") + QString::fromLatin1(f) + QLatin1Char('=') + d->textOf(QString::fromLatin1(f));
    for (const char* f : {"_Title", "_Ext_Ref_ID"})
      if (TKestaDataControl* c = kestaDataControl(d->controlOf(QString::fromLatin1(f))); c && c->displayLabel())
        out << QStringLiteral("label:") + QString::fromLatin1(f) + QLatin1Char('=') + c->displayLabel()->text();
    // Notes and relations are looked up by the request's id, so they need a positive one.
    if (d->shownId() > 0) {
      // A failed read becomes an "error=" line. The lines gathered so far stay, and the panels and
      // rows still follow.
      try {
        const QList<NoteRow> notes = readNotes(d->log().DatabaseName, d->shownId());
        out << QStringLiteral("notes=") + QString::number(notes.size());
        if (TNotesPage* page = notesPageOf(*d)) out << QStringLiteral("notetabs=") + QString::number(page->tabs()->count());
        for (const NoteRow& n : notes) out << QStringLiteral("note:%1|%2").arg(n.commentId).arg(n.text);
        RelationStore store(d->workData(), d->log().DatabaseName);
        // Title and kind are filled in by one arg call, so a "%3" inside a title is not mistaken
        // for the place of the kind.
        for (const RelationRow& r : store.rows(d->shownId()))
          out << QStringLiteral("related:%1|%2|%3").arg(r.other).arg(store.exists(r.other) ? store.title(r.other) : QStringLiteral("(missing)"), relationName(r.kind));
      } catch (const std::exception& e) {
        out << QStringLiteral("error=") + QString::fromUtf8(e.what());
      }
    }
    for (const char* p : {"FlagPanel", "OverduePanel", "DiscussPanel"})
      if (auto* panel = d->findChild<QLabel*>(QString::fromLatin1(p)))
        out << QStringLiteral("panel:") + QString::fromLatin1(p) + QLatin1Char('=') +
                   (panel->property("on").toBool() ? QStringLiteral("on ") : QStringLiteral("off ")) +
                   panel->property("hint").toString();
  }
  if (QWidget* main = mainWindow())
    if (auto* grid = main->findChild<TFilterDBGrid*>(QStringLiteral("FilterDBGrid"))) {
      int idCol = -1, titleCol = -1;
      // Columns are found by the field name on their header button, so their order in the grid
      // does not matter.
      for (int c = 0; c < grid->ColCount(); ++c)
        if (QToolButton* b = grid->HeaderButton(c)) {
          const QString f = b->property("field").toString().toUpper();
          if (f == QStringLiteral("_ID")) idCol = c;
          if (f == QStringLiteral("_TITLE")) titleCol = c;
        }
      // Rows are written only when both columns are present. The marker bits add up: a row with
      // discuss (1) and flag (4) gives "marker:ID=5".
      if (idCol >= 0 && titleCol >= 0)
        for (int r = 0; r < grid->RowCount(); ++r)
          out << QStringLiteral("row:") + grid->Cell(idCol, r).trimmed() + QLatin1Char('|') + grid->Cell(titleCol, r)
              << QStringLiteral("marker:") + grid->Cell(idCol, r).trimmed() + QLatin1Char('=') +
                     QString::number(grid->Marker(r) & marker::Attention);
    }
  return out;
}

void startDetailScript() {
  const QString file = qEnvironmentVariable("KESTA_DETAIL_SCRIPT");
  if (file.isEmpty()) return;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    ui::trace(QStringLiteral("Detail script"), QStringLiteral("Cannot read ") + file);
    return;
  }
  QStringList lines;
  // Blank lines and lines starting with "#" are dropped here; next() trims the others, which also
  // removes a carriage return.
  for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
    if (!l.trimmed().isEmpty() && !l.trimmed().startsWith(QLatin1Char('#'))) lines << l;
  auto* run = new ScriptRun(lines);
  // The application frees the run if the program ends before the script does.
  run->setParent(qApp);
  // Queued and not called directly, so the first line runs from the event loop, after the caller
  // has gone on.
  QTimer::singleShot(0, run, [run] { run->next(); });
}

}  // namespace kesta::client
