// The text pop-up menu of the data fields on a demo server directory: its
// items and their enabled state for edits, combos and memos (read-only,
// selection, clipboard, typing), the right button opening it, Copy To File
// and Paste From File through a scripted file chooser, Delete on a memo,
// an edit and the notes memo, Field Setup and Rules Setup opening their
// windows on the field; the lookup window's Usage Notes; the rules
// editor's Report printed and its notes memo window.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"
#include "tests/support/PdfText.h"

#include "client/controls/FilterDBGrid.h"
#include "client/controls/KestaDBEdit.h"
#include "client/controls/NotesForm.h"
#include "client/controls/TableDetail.h"
#include "client/controls/TextPopupMenu.h"
#include "client/data/FilterTable.h"
#include "client/detail/DetailPages.h"
#include "client/detail/NotesPage.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/lookup/LookupForm.h"
#include "client/reports/PrtImage.h"
#include "client/rules/RulesForm.h"
#include "client/startup/AppState.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using namespace kesta;
using namespace kesta::client;

namespace {

// The usage notes of a field as the rules editor keeps them: the "Help"
// memo of the field's rule row (made when the field has none).
void setUsageNotes(const QString& table, const QString& field, const QString& text) {
  db::TTable t;
  t.DatabaseName = app().logAlias;
  t.TableName = QStringLiteral("Rules");
  t.Open();
  const engine::Value key(table.toUpper().toStdString());
  if (t.FindKey({key, engine::Value(field.toUpper().toStdString())}) ||
      t.FindKey({key, engine::Value(field.toStdString())})) {
    t.Edit();
  } else {
    t.Insert();
    t.FieldByName(QStringLiteral("TableName"))->setAsString(table.toUpper());
    t.FieldByName(QStringLiteral("FieldName"))->setAsString(field.toUpper());
    t.FieldByName(QStringLiteral("Flags"))->setAsInteger(0);
  }
  t.FieldByName(QStringLiteral("Help"))->setAsString(text);
  t.Post();
  t.Close();
}

// The visible items of the menu by name ("Pop" left off), a disabled one
// with a leading "-".
QString itemsOf(const TTextPopupMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    out << (a->isEnabled() ? QString() : QStringLiteral("-")) + a->objectName().mid(3);
  }
  return out.join(QLatin1Char(' '));
}

QString textOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  return {};
}

}  // namespace

class TextPopupTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  client::test::DetailWindowSession session_;
  TTextPopupMenu::FileChooser oldChooser_;

  TProbForm& openDetail(int row = 1) {
    main_ = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      main_->create();
    }
    registerStandardLookups(lookups(), &main_->log());
    main_->resize(900, 600);
    main_->show();
    const int all = main_->tabs().indexOf(QStringLiteral("All Requests"));
    main_->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(all);
    main_->grid().SelectRow(row);
    {
      ui::ScopedMessageScript script;
      main_->findChild<QAction*>(QStringLiteral("OpenRequest1"))->trigger();
      QApplication::processEvents();
    }
    TProbForm* w = TProbForm::instance();
    Q_ASSERT(w);
    return *w;
  }

  // Drops a pending edit of the request.
  static void cancelEdit(TProbForm& w) {
    if (!TZephForm::IsEditing(&w.log())) return;
    ui::ScopedMessageScript script;
    script->expect(QStringLiteral("Confirm Cancel Changes"), ui::Yes);
    w.CancelButtonClick();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
  }

  static QWidget* control(TProbForm& w, const QString& name) {
    if (QWidget* c = w.controlOf(name)) return c;
    return w.findChild<QWidget*>(name);
  }

 private slots:
  void initTestCase() { server_.make(12); }
  void init() {
    session_.start(server_);
    server_.permission().setGroup(QStringLiteral("System"));
    installLookupForm();
    TRulesForm::install();
  }
  void cleanup() {
    TTextPopupMenu::setFileChooser(oldChooser_);
    {
      ui::ScopedMessageScript quiet;
      delete TRulesForm::instance();
      TLookupForm::destroyInstance();
    }
    QApplication::clipboard()->clear();
    const QString unexpected = session_.finish(main_, server_);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  // The items shown and enabled each time the menu opens, by the kind of
  // control, its read-only state, its selection, its undo and the clipboard.
  void itemsAndEnableRules_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");       // set before ("<keep>": as shown)
    QTest::addColumn<QString>("typed");      // typed after
    QTest::addColumn<bool>("select");        // all selected
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("items");
    QTest::newRow("edit, no selection, empty clipboard")
        << "_Title" << "A title" << "" << false << ""
        << "-Undo -Cut -Copy -Paste Delete SelectAll UsageNotes RulesSetup";
    QTest::newRow("edit, selection, clipboard text")
        << "_Title" << "A title" << "" << true << "pasted"
        << "-Undo Cut Copy Paste Delete SelectAll UsageNotes RulesSetup";
    QTest::newRow("edit, typed, empty") << "_Title" << "" << "" << false << ""
                                        << "-Undo -Cut -Copy -Paste -Delete SelectAll UsageNotes RulesSetup";
    QTest::newRow("edit after typing can undo")
        << "_Title" << "" << "xy" << false << "" << "Undo -Cut -Copy -Paste Delete SelectAll UsageNotes RulesSetup";
    QTest::newRow("read-only edit") << "_Days_Open" << "<keep>" << "" << true << "pasted"
                                    << "-Undo -Cut -Copy -Paste -Delete SelectAll UsageNotes RulesSetup";
    QTest::newRow("lookup combo")
        << "_Status" << "<keep>" << "" << false << ""
        << "-Undo -Cut -Copy -Paste Delete SelectAll UsageNotes FieldSetup RulesSetup";
    QTest::newRow("memo") << "_Description" << "Some words" << "" << true << "pasted"
                          << "-Undo Cut Copy Paste Delete SelectAll CopyToFile PasteFromFile UsageNotes RulesSetup";
    QTest::newRow("read-only memo of a side table")
        << "Com_COMMENT" << "<keep>" << "" << true << "pasted"
        << "-Undo -Cut -Copy -Paste -Delete SelectAll CopyToFile -PasteFromFile";
    QTest::newRow("read-only edit of a side table")
        << "Com_UPDATED_BY" << "<keep>" << "" << true << "pasted" << "-Undo -Cut -Copy -Paste -Delete SelectAll";
  }
  void itemsAndEnableRules() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(bool, select);
    QFETCH(QString, clipboard);
    QFETCH(QString, items);
    TProbForm& w = openDetail();
    QWidget* c = this->control(w, control);
    QVERIFY(c);
    if (text != "<keep>") {
      if (auto* e = qobject_cast<QLineEdit*>(c)) e->setText(text);
      if (auto* m = qobject_cast<QPlainTextEdit*>(c)) m->setPlainText(text);
    }
    if (!typed.isEmpty()) QTest::keyClicks(c, typed);
    if (select) {
      if (auto* e = qobject_cast<QLineEdit*>(c)) e->selectAll();
      if (auto* m = qobject_cast<QPlainTextEdit*>(c)) m->selectAll();
    }
    if (clipboard.isEmpty()) QApplication::clipboard()->clear();
    else QApplication::clipboard()->setText(clipboard);
    TTextPopupMenu* menu = TTextPopupMenu::of(c);
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("MyPopupTextMenu"));
    QVERIFY(menu->prepare(c));
    QCOMPARE(itemsOf(*menu), items);
    cancelEdit(w);
  }

  // The right button opens the menu on edits and memos; a text control with
  // no data set gets none; the items carry their hints and help contexts.
  void rightButtonOpensTheMenu() {
    TProbForm& w = openDetail();
    for (const char* name : {"_Title", "_Description"}) {
      QWidget* c = w.controlOf(QLatin1String(name));
      QVERIFY(TTextPopupMenu::attached(c));
      QWidget* target = c;
      if (auto* m = qobject_cast<QPlainTextEdit*>(c)) target = m->viewport();
      QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(target, &e);
      TTextPopupMenu* menu = TTextPopupMenu::of(c);
      QTRY_VERIFY2(menu->isVisible(), name);
      QCOMPARE(menu->control(), c);
      menu->hide();
    }
    TTextPopupMenu* menu = TTextPopupMenu::of(w.controlOf(QStringLiteral("_Title")));
    QCOMPARE(menu->item("PopCut")->toolTip(), QStringLiteral("Cut"));
    QCOMPARE(menu->item("PopCut")->statusTip(), QStringLiteral("Cuts the selection and puts it on the Clipboard"));
    QCOMPARE(menu->item("PopRulesSetup")->property("helpContext").toInt(), 131);
    QCOMPARE(menu->item("PopCopyToFile")->text(), QStringLiteral("Copy To File..."));

    QWidget window;
    auto* loose = new TKestaDBEdit(&window);
    window.show();
    QVERIFY(TTextPopupMenu::attached(loose));
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), loose->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(loose, &e);
    TTextPopupMenu* looseMenu = TTextPopupMenu::of(loose);
    QVERIFY(!looseMenu->prepare(loose));
    QVERIFY(!looseMenu->isVisible());
  }

  // Paste From File puts the record into editing and loads the file into
  // the memo; Copy To File writes the memo's text (".txt" added to a name
  // without extension); an unreadable file is reported and changes nothing.
  void copyAndPasteThroughFiles() {
    QTemporaryDir dir;
    const QString source = dir.path() + "/in.txt";
    const QString text = QStringLiteral("First line\nSecond line with \u00fc and \"quotes\"\n");
    {
      QFile f(source);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text.toUtf8());
    }
    struct Asked {
      bool save;
      QString filter, ext;
    };
    QList<Asked> asked;
    QString answer;
    oldChooser_ = TTextPopupMenu::setFileChooser([&](QWidget*, bool save, const QString& filter, const QString& ext) {
      asked.append({save, filter, ext});
      return answer;
    });
    TProbForm& w = openDetail();
    auto* memo = qobject_cast<QPlainTextEdit*>(w.controlOf(QStringLiteral("_Description")));
    QVERIFY(memo);
    TTextPopupMenu* menu = TTextPopupMenu::of(memo);
    QVERIFY(menu->prepare(memo));
    answer = source;
    menu->item("PopPasteFromFile")->trigger();
    QCOMPARE(memo->toPlainText(), text);
    QVERIFY(TZephForm::IsEditing(&w.log()));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].save, false);
    QCOMPARE(asked[0].filter, QStringLiteral("Text Files (*.txt);;All Files (*)"));
    QCOMPARE(asked[0].ext, QStringLiteral("txt"));

    answer = dir.path() + "/out";
    menu->item("PopCopyToFile")->trigger();
    QFile out(dir.path() + "/out.txt");
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(out.readAll()), text);
    QCOMPARE(asked.last().save, true);

    // The text is saved with the request.
    {
      ui::ScopedMessageScript script;
      w.SaveButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(w.log().FieldByName(QStringLiteral("_Description"))->AsString(), text);

    // Cancelled dialog and an unreadable file: the memo stays.
    answer.clear();
    menu->item("PopPasteFromFile")->trigger();
    QCOMPARE(memo->toPlainText(), text);
    answer = dir.path() + "/missing.txt";
    {
      ui::ScopedMessageScript script;
      script->expect(QStringLiteral("Paste From File"), ui::OK);
      menu->item("PopPasteFromFile")->trigger();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(script->shown().front().request.text.contains(QStringLiteral("missing.txt")));
    }
    QCOMPARE(memo->toPlainText(), text);
  }

  // Delete: a memo asks "Confirm Delete" with the window's text (No keeps
  // it, Yes clears the field in an edit); an edit is cleared without a
  // question; a read-only edit keeps its text; the notes memo asks the
  // notes page's question about the note.
  void deleteOnMemoEditAndNote() {
    TProbForm& w = openDetail();
    auto* memo = qobject_cast<QPlainTextEdit*>(w.controlOf(QStringLiteral("_Description")));
    memo->setPlainText(QStringLiteral("Words to go"));
    {
      ui::ScopedMessageScript quiet;
      w.SaveButtonClick();
    }
    TTextPopupMenu* menu = TTextPopupMenu::of(memo);
    QVERIFY(menu->prepare(memo));
    {
      ui::ScopedMessageScript script;
      script->expect(QStringLiteral("Confirm Delete"), ui::No);
      menu->DeleteText();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, QStringLiteral("Delete Text?"));
      QCOMPARE(script->shown().front().request.buttons, ui::MsgButtons(ui::Yes | ui::No));
    }
    QCOMPARE(memo->toPlainText(), QStringLiteral("Words to go"));
    QVERIFY(!TZephForm::IsEditing(&w.log()));
    {
      ui::ScopedMessageScript script;
      script->expect(QStringLiteral("Confirm Delete"), ui::Yes);
      menu->DeleteText();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(memo->toPlainText(), QString());
    QVERIFY(TZephForm::IsEditing(&w.log()));
    QVERIFY(w.log().FieldByName(QStringLiteral("_Description"))->IsNull());

    QWidget* title = w.controlOf(QStringLiteral("_Title"));
    QVERIFY(menu->prepare(title));
    menu->item("PopDelete")->trigger();
    QCOMPARE(textOf(title), QString());
    QVERIFY(w.log().FieldByName(QStringLiteral("_Title"))->AsString().isEmpty());

    QWidget* days = w.controlOf(QStringLiteral("_Days_Open"));
    const QString daysText = textOf(days);
    QVERIFY(menu->prepare(days));
    menu->DeleteText();
    QCOMPARE(textOf(days), daysText);
    cancelEdit(w);

    // The notes memo: the note's own question.
    TNotesPage* notes = notesPageOf(w);
    QVERIFY(notes);
    for (int i = 0; i < 12 && notes->noteCount() == 0; ++i) w.Next1Click();
    QVERIFY(notes->noteCount() > 0);
    QVERIFY(menu->prepare(notes->memo()));
    {
      ui::ScopedMessageScript script;
      script->expect(QStringLiteral("Confirm Delete"), ui::No);
      menu->DeleteText();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QVERIFY(script->shown().front().request.text.contains(QStringLiteral("This operation cannot be undone.")));
    }
    QVERIFY(notes->noteCount() > 0);
    cancelEdit(w);
  }

  // Usage Notes shows the field's notes; Field Setup opens the lookup
  // choices window on the combo's list and value; Rules Setup opens the
  // rules editor on the field, and is refused to a user without the right.
  void setupCommandsOpenTheirWindows() {
    setUsageNotes(QStringLiteral("Log"), QStringLiteral("_Title"), QStringLiteral("Say what is wrong in a few words."));
    TProbForm& w = openDetail();
    QWidget* title = w.controlOf(QStringLiteral("_Title"));
    TTextPopupMenu* menu = TTextPopupMenu::of(title);
    QVERIFY(menu->prepare(title));
    menu->item("PopUsageNotes")->trigger();
    auto* notes = w.findChild<TNotesForm*>();
    QVERIFY(notes);
    QVERIFY(notes->isVisible());
    QCOMPARE(notes->memo()->toPlainText(), QStringLiteral("Say what is wrong in a few words."));
    QVERIFY(notes->windowTitle().endsWith(QStringLiteral(" Usage Notes")));

    QWidget* status = w.controlOf(QStringLiteral("_Status"));
    const QString value = textOf(status);
    QVERIFY(!value.isEmpty());
    QVERIFY(menu->prepare(status));
    menu->item("PopFieldSetup")->trigger();
    TLookupForm* lookup = TLookupForm::instance();
    QVERIFY(lookup);
    QVERIFY(lookup->isVisible());
    QCOMPARE(lookup->currentTableName().toUpper(), QStringLiteral("STATUS"));
    QCOMPARE(lookup->table()->Fields(0)->AsString().toUpper(), value.toUpper());

    QVERIFY(menu->prepare(title));
    menu->item("PopRulesSetup")->trigger();
    TRulesForm* rules = TRulesForm::instance();
    QVERIFY(rules);
    QCOMPARE(rules->tableName(), QStringLiteral("LOG"));
    QCOMPARE(rules->listName(), QStringLiteral("Work Request"));
    QCOMPARE(rules->selectedField().toUpper(), QStringLiteral("_TITLE"));
    {
      ui::ScopedMessageScript quiet;
      delete rules;
    }

    server_.permission().setGroup(QStringLiteral("User"));
    QVERIFY(menu->prepare(title));
    ui::ScopedMessageScript script;
    script->expect(QStringLiteral("Rules Setup"), ui::OK);
    menu->item("PopRulesSetup")->trigger();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QVERIFY(!TRulesForm::instance());
  }

  // The lookup window's Usage Notes: the list's table and the focused
  // control's field, in front; its panel's menu offers the rules, not the
  // field set-up.
  void lookupWindowUsageNotes() {
    registerStandardLookups(lookups(), nullptr);
    TLookupForm* w = TLookupForm::ShowLookupChoices(QStringLiteral("Status"));
    QVERIFY(w);
    QWidget* second = w->detail()->ControlOfIndex(1);
    QWidget* first = w->detail()->ControlOfIndex(0);
    QVERIFY(first && second);
    const QString field = kestaDataControl(second)->dataField();
    setUsageNotes(QStringLiteral("Status"), field, QStringLiteral("Notes of the second field"));
    setUsageNotes(QStringLiteral("Status"), kestaDataControl(first)->dataField(), QStringLiteral("Notes of the value"));
    QAction* notes = w->findChild<QAction*>(QStringLiteral("Notes1"));
    QVERIFY(notes);
    QVERIFY(notes->isEnabled());
    QVERIFY(!notes->property("unavailable").toBool());
    w->activateWindow();
    second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), second);
    notes->trigger();
    auto* form = w->findChild<TNotesForm*>();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->memo()->toPlainText(), QStringLiteral("Notes of the second field"));
    const db::TField* f = w->table()->FindField(field);
    QCOMPARE(form->windowTitle(), f->DisplayLabel + QStringLiteral(" Usage Notes"));

    // From the grid: the value's own field.
    w->grid()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() != second);
    w->activateWindow();
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);
    notes->trigger();
    QCOMPARE(form->memo()->toPlainText(), QStringLiteral("Notes of the value"));

    TTextPopupMenu* menu = TTextPopupMenu::of(first);
    QVERIFY(menu->prepare(first));
    QVERIFY(menu->item("PopUsageNotes")->isVisible());
    QVERIFY(menu->item("PopRulesSetup")->isVisible());
    QVERIFY(!menu->item("PopFieldSetup")->isVisible());
    menu->item("PopRulesSetup")->trigger();
    TRulesForm* rules = TRulesForm::instance();
    QVERIFY(rules);
    QCOMPARE(rules->tableName(), QStringLiteral("STATUS"));
    QCOMPARE(rules->selectedField().toUpper(), kestaDataControl(first)->dataField().toUpper());
    {
      ui::ScopedMessageScript quiet;
      delete rules;
    }
    // The window's own Rules command: the list's rules on the focused field.
    w->activateWindow();
    second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), second);
    w->findChild<QAction*>(QStringLiteral("Rules1"))->trigger();
    rules = TRulesForm::instance();
    QVERIFY(rules);
    QCOMPARE(rules->tableName(), QStringLiteral("STATUS"));
    QCOMPARE(rules->listName(), lookups().DisplayNameOf(QStringLiteral("Status")));
    QCOMPARE(rules->selectedField().toUpper(), field.toUpper());
  }

  // The rules editor's Report prints the table's rules without their usage
  // notes; the memo button opens the notes in a memo window of their own.
  void rulesEditorReportAndNotesWindow() {
    setUsageNotes(QStringLiteral("Log"), QStringLiteral("_Title"), QStringLiteral("ZEBRA notes text"));
    QTemporaryDir printDir;
    qputenv("KESTA_PRINT_DIR", printDir.path().toUtf8());
    TRulesForm* w = TRulesForm::ShowRulesEditor(app().logAlias, app().table(QStringLiteral("Log")),
                                                QStringLiteral("Work Request"), QStringLiteral("_Title"));
    QVERIFY(w);
    QVERIFY(w->findChild<QAction*>(QStringLiteral("Report1")));
    QVERIFY(w->findChild<QAction*>(QStringLiteral("ReportButton")));
    TPrtImage* report = w->ReportClick();
    QVERIFY(report);
    QCOMPARE(report->title(), QStringLiteral("Rules for Work Request Fields"));
    {
      ui::ScopedMessageScript script;
      script->expect(QStringLiteral("Report Too Wide"), ui::OK);
      QVERIFY(report->Print(false));
    }
    const QString pdf = printDir.path() + "/" + report->jobTitle() + ".pdf";
    QVERIFY2(QFile::exists(pdf), qPrintable(pdf));
    const QString text = kesta::test::pdfText(pdf);
    qunsetenv("KESTA_PRINT_DIR");
    QVERIFY2(text.contains(QStringLiteral("Rules for Work Request Fields")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("_TITLE")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("ZEBRA")), qPrintable(text));
    delete report;

    QVERIFY(w->showNotesButton()->isEnabled());
    w->showNotesButton()->click();
    QMainWindow* memoWindow = w->memoWindow();
    QVERIFY(memoWindow);
    QVERIFY(memoWindow->isVisible());
    QVERIFY2(memoWindow->windowTitle().endsWith(QStringLiteral(" Notes")), qPrintable(memoWindow->windowTitle()));
    auto* memo = memoWindow->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo"));
    QVERIFY(memo);
    QCOMPARE(memo->toPlainText(), QStringLiteral("ZEBRA notes text"));
    // The rules editor's own fields offer no set-up commands.
    TTextPopupMenu* menu = TTextPopupMenu::of(memo);
    QVERIFY(menu->prepare(memo));
    QVERIFY(!menu->item("PopRulesSetup")->isVisible());
    QVERIFY(!menu->item("PopFieldSetup")->isVisible());
  }
};

KESTA_TEST_CLASS(TextPopupTest)
#include "TextPopupTest.moc"
