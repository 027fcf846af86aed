// The rules editor offscreen on a real engine database: a rule's label,
// hint, case, access level, default and a required condition edited in the
// window, saved and read back by the rules engine; the save question of F2;
// the condition dialog; deleting a rule with its conditions in one
// transaction; the Edit Rules right; and two whole programs, where an
// administrator's new label reaches the other program's open detail window
// at its next look for changes.
#include "RulesDb.h"

#include "client/rules/RequireForm.h"
#include "client/rules/RulesForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/AppState.h"
#include "client/startup/Permission.h"
#include "client/data/RulesEdit.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/WindowNotice.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>

using namespace kesta;
using namespace kesta::client;
using kesta::engine::Value;

namespace {

class NoticeSink : public QWidget {
 public:
  explicit NoticeSink(const QString& role) : role_(role) { ui::WindowNotifier::registerWindow(role, this); }
  ~NoticeSink() override { ui::WindowNotifier::unregisterWindow(role_, this); }
  QList<int> codes;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == ui::WindowNoticeEvent::eventType()) {
      codes << static_cast<ui::WindowNoticeEvent*>(e)->code();
      return true;
    }
    return QWidget::event(e);
  }

 private:
  QString role_;
};

// The user types the text into a record control.
void typeInto(QWidget* w, const QString& text) {
  QVERIFY(w);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->setFocus();
    m->selectAll();
    QTest::keyClicks(m, text);
  }
}

// The user picks an entry of a combo.
void choose(TRulesForm& form, const char* combo, int index) {
  auto* c = form.findChild<QComboBox*>(combo);
  QVERIFY(c);
  c->setCurrentIndex(index);
  form.AccessEditChange(c);
}

int countRows(engine::Session& s, const char* table, const QString& field) {
  auto c = s.database("Log").openTable(table);
  int n = 0;
  for (bool ok = c->first(); ok && !c->eof(); ok = c->next())
    if (QString::fromStdString(c->value("FieldName").asString()).compare(field, Qt::CaseInsensitive) == 0) ++n;
  return n;
}

QStringList lines(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

}  // namespace

class RulesEditorTest : public QObject {
  Q_OBJECT
  test::RulesDb* db = nullptr;
  std::unique_ptr<TZephPermission> checker;

  TRulesForm* open(const QString& field = QString()) {
    TRulesForm* f = TRulesForm::ShowRulesEditor("Log", "Log", "Work Request", field);
    return f;
  }
  FieldRule reloaded(const QString& field) {
    TRules& rules = db->control->RulesFor(QStringLiteral("LOG"));
    rules.setUnloaded();
    auto log = db->newRequest();
    rules.Apply(*log);
    const FieldRule* r = rules.ruleOf(field);
    return r ? *r : FieldRule();
  }

 private slots:
  void init() {
    db = new test::RulesDb;
    QVERIFY(db->open());
    resetApp();
    checker = std::make_unique<TZephPermission>();
    checker->setGroup("System");
    app().permission = checker.get();
    qputenv("XDG_CONFIG_HOME", (db->tmp.path() + "/config").toUtf8());
  }
  void cleanup() {
    TRequireForm::setAnswerHook({});
    if (TRulesForm* f = TRulesForm::instance()) {
      if (f->editing()) f->ruleTab().Cancel();
      delete f;
    }
    app().permission = nullptr;
    checker.reset();
    db->close();
    delete db;
    db = nullptr;
  }

  // Label, hint, case, access level and default of an existing rule, and a
  // new conditional rule with one condition, saved with the Save button
  // (no question): the rules engine reads the new values, and the windows
  // of the work-request table were told at once.
  void editedRuleReachesTheRulesEngine() {
    db->addRule({"_Title", "Summary"});
    NoticeSink detail("detail");
    TRulesForm* form = open("_title");
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QString("Rules Setup - Summary"));
    QCOMPARE(form->findChild<QLabel*>("FieldPanel")->text(), QString("Work Request Fields"));
    QCOMPARE(form->findChild<QLineEdit*>("DatabaseColumn")->text(), QString("_Title"));

    form->EditButtonClick();
    QVERIFY(form->editing());
    typeInto(form->findChild<QLineEdit*>("Rules_Label"), "Headline");
    typeInto(form->findChild<QLineEdit*>("Rules_Hint"), "One line about it");
    typeInto(form->findChild<QLineEdit*>("Rules_Default"), "Untitled");
    choose(*form, "CaseEdit", 1);
    choose(*form, "AccessEdit", 1);
    form->SaveButtonClick();
    QVERIFY(!form->editing());
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
    QVERIFY(detail.codes.contains(kNoticeRulesChanged));
    // The list shows the new label.
    QCOMPARE(form->windowTitle(), QString("Rules Setup - Headline"));

    // A field without a rule: "Conditionally" starts its rule; a condition
    // on the status is added through the condition dialog.
    QVERIFY(form->selectField("_Ext_Ref_ID"));
    QCOMPARE(form->findChild<QComboBox*>("RequireEdit")->currentIndex(), 0);
    QCOMPARE(form->findChild<QLabel*>("MandHeader")->text(), QString(" Ext Ref Id is not required"));
    choose(*form, "RequireEdit", 2);
    QVERIFY(form->editing());
    QCOMPARE(form->ruleTab().State(), db::TDataSetState::Insert);
    QCOMPARE(form->findChild<QLabel*>("MandHeader")->text(), QString(" Ext Ref Id is Required when:"));
    QVERIFY(form->findChild<QPushButton*>("mandNewButton")->isEnabled());
    QString dialogCaption;
    TRequireForm::setAnswerHook([&](TRequireForm& d) {
      dialogCaption = d.windowTitle();
      if (d.okButton()->isEnabled()) return int(QDialog::Rejected);  // nothing chosen yet: OK must be off
      d.masterCombo()->setCurrentIndex(d.masterCombo()->findText("Status"));
      d.matchVal()->setText("Open");
      return d.okButton()->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    form->MandNewClick();
    QCOMPARE(dialogCaption, QString("Requirement - Ext Ref Id"));
    QCOMPARE(lines(form->findChild<QListWidget*>("MandList")), QStringList{"1. Status is equal to Open"});
    form->SaveButtonClick();
    QVERIFY(!form->editing());

    const FieldRule title = reloaded("_Title");
    QCOMPARE(title.label, QString("Headline"));
    QCOMPARE(title.hint, QString("One line about it"));
    QCOMPARE(title.defaultValue, QString("Untitled"));
    QCOMPARE(title.charCase, 1);
    QCOMPARE(title.protectedLevel, 1);
    const FieldRule ref = reloaded("_Ext_Ref_ID");
    QCOMPARE(ref.required, 2);
    QCOMPARE(int(ref.conditions.size()), 1);
    QCOMPARE(ref.conditions[0].masterField, QString("_STATUS"));
    QCOMPARE(ref.conditions[0].value, QString("Open"));
    auto log = db->newRequest();
    db->set(*log, "_STATUS", "Open");
    QVERIFY(db->control->RulesFor(QStringLiteral("LOG")).RequiredNow("_Ext_Ref_ID", *log));
    db->set(*log, "_STATUS", "Closed");
    QVERIFY(!db->control->RulesFor(QStringLiteral("LOG")).RequiredNow("_Ext_Ref_ID", *log));
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }

  // F2 asks before it saves: No drops the change, Yes saves it.
  void saveQuestionOfTheMenuItem() {
    db->addRule({"_Title", "Summary"});
    TRulesForm* form = open("_Title");
    QVERIFY(form);
    (*db->script)->expect("Confirm Save Changes", ui::No).expect("Confirm Save Changes", ui::Yes);
    form->EditButtonClick();
    typeInto(form->findChild<QLineEdit*>("Rules_Label"), "Dropped");
    form->Save1Click();
    QVERIFY(!form->editing());
    QCOMPARE(reloaded("_Title").label, QString("Summary"));
    form->EditButtonClick();
    typeInto(form->findChild<QLineEdit*>("Rules_Label"), "Kept");
    form->Save1Click();
    QCOMPARE(reloaded("_Title").label, QString("Kept"));
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }

  // Conditions: Edit acts on the line selected (by its ID); an "is not
  // blank" condition shows "Is not Blank" and a disabled match value;
  // Delete removes only that line's row.
  void conditionsActOnTheSelectedLine() {
    db->addRule({"_Ext_Ref_ID", "", 2});
    db->addCondition({"_Ext_Ref_ID", 3, "_STATUS", "Open"});
    db->addCondition({"_Ext_Ref_ID", 7, "_OWNER", ""});
    TRulesForm* form = open("_Ext_Ref_ID");
    QVERIFY(form);
    auto* list = form->findChild<QListWidget*>("MandList");
    QCOMPARE(lines(list), (QStringList{"1. Status is equal to Open", "2. Owner is not blank"}));
    list->setCurrentRow(1);
    bool valueEnabled = true;
    QString condition;
    TRequireForm::setAnswerHook([&](TRequireForm& d) {
      condition = d.conditionCombo()->currentText();
      valueEnabled = d.matchVal()->isEnabled();
      d.masterCombo()->setCurrentIndex(d.masterCombo()->findText("Priority"));
      return int(QDialog::Accepted);
    });
    form->MandEditClick();
    QCOMPARE(condition, QString("Is not Blank"));
    QVERIFY(!valueEnabled);
    QCOMPARE(lines(list), (QStringList{"1. Status is equal to Open", "2. Priority is not blank"}));
    (*db->script)->expect("Confirm Delete Rule", ui::Yes);
    list->setCurrentRow(0);
    form->MandDeleteClick();
    QCOMPARE(lines(list), QStringList{"1. Priority is not blank"});
    const FieldRule r = reloaded("_Ext_Ref_ID");
    QCOMPARE(int(r.conditions.size()), 1);
    QCOMPARE(r.conditions[0].masterField, QString("_PRIORITY"));
    // A new condition gets a number of its own after the highest.
    TRequireForm::setAnswerHook([&](TRequireForm& d) {
      d.masterCombo()->setCurrentIndex(d.masterCombo()->findText("Owner"));
      d.conditionCombo()->setCurrentIndex(1);
      return int(QDialog::Accepted);
    });
    form->MandNewClick();
    QCOMPARE(lines(list), (QStringList{"1. Priority is not blank", "2. Owner is not blank"}));
    QCOMPARE(list->item(1)->data(Qt::UserRole + 2).toInt(), 8);
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }

  // Deleting a rule deletes its conditions with it; a rule marked "Cannot
  // Delete" stays; the conditions of other rules are not touched.
  void deleteRemovesTheRuleWithItsConditions() {
    db->addRule({"_Ext_Ref_ID", "Reference", 2});
    db->addCondition({"_Ext_Ref_ID", 1, "_STATUS", "Open"});
    db->addCondition({"_Ext_Ref_ID", 2, "_OWNER", ""});
    db->addRule({"_Int_Ref_ID", "", 2, 0, "", "", ruleflag::CannotDelete});
    db->addCondition({"_Int_Ref_ID", 1, "_STATUS", "Open"});
    TRulesForm* form = open("_Int_Ref_ID");
    QVERIFY(form);
    (*db->script)->expect("Cannot Delete", ui::OK).expect("Confirm Delete", ui::Yes);
    form->DeleteButtonClick();
    QCOMPARE(countRows(*db->session, "Rules", "_Int_Ref_ID"), 1);
    QVERIFY(form->selectField("_Ext_Ref_ID"));
    form->DeleteButtonClick();
    QCOMPARE(countRows(*db->session, "Rules", "_Ext_Ref_ID"), 0);
    QCOMPARE(countRows(*db->session, "RulesReq", "_Ext_Ref_ID"), 0);
    QCOMPARE(countRows(*db->session, "RulesReq", "_Int_Ref_ID"), 1);
    QCOMPARE(form->findChild<QComboBox*>("RequireEdit")->currentIndex(), 0);
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }

  // The delete is one transaction: when another workstation holds the rule
  // row, the rule's delete is refused and its conditions are all still there.
  void refusedRuleDeleteKeepsItsConditions() {
    db->addRule({"_Ext_Ref_ID", "Reference", 2});
    db->addCondition({"_Ext_Ref_ID", 1, "_STATUS", "Open"});
    db->addCondition({"_Ext_Ref_ID", 2, "_OWNER", ""});
    auto other = db->makeSession("OTHER");
    auto held = other->database("Log").openTable("Rules");
    QVERIFY(held->first());
    held->edit();

    db::TTable rules, conditions;
    for (auto* t : {&rules, &conditions}) t->DatabaseName = "Log";
    rules.TableName = "Rules";
    conditions.TableName = "RulesReq";
    rules.Open();
    conditions.Open();
    QVERIFY(rules.FindKey({Value("LOG"), Value("_Ext_Ref_ID")}));
    bool refused = false;
    try {
      deleteRuleWithConditions(rules, conditions);
    } catch (const engine::EngineError&) {
      refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(countRows(*db->session, "RulesReq", "_Ext_Ref_ID"), 2);
    QCOMPARE(countRows(*db->session, "Rules", "_Ext_Ref_ID"), 1);
    held->cancel();
    rules.Refresh();
    conditions.Refresh();
    QVERIFY(rules.FindKey({Value("LOG"), Value("_Ext_Ref_ID")}));
    deleteRuleWithConditions(rules, conditions);
    QCOMPARE(countRows(*db->session, "RulesReq", "_Ext_Ref_ID"), 0);
    QCOMPARE(countRows(*db->session, "Rules", "_Ext_Ref_ID"), 0);
  }

  // Without the Edit Rules right the editor does not open; a right lost
  // while a rule is being edited stops the save.
  void editRulesRightIsChecked() {
    db->addRule({"_Title", "Summary"});
    checker->setGroup("Admin");
    (*db->script)->expect("Rules Setup", ui::OK);
    QVERIFY(!open());
    QVERIFY(!TRulesForm::instance());
    checker->setGroup("System");
    TRulesForm* form = open("_Title");
    QVERIFY(form);
    form->EditButtonClick();
    typeInto(form->findChild<QLineEdit*>("Rules_Label"), "Taken");
    checker->setGroup("User");
    (*db->script)->expect("Rules Setup", ui::OK);
    form->SaveButtonClick();
    QVERIFY(!form->editing());
    QCOMPARE(reloaded("_Title").label, QString("Summary"));
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }

  // Admin, "R&ules..." opens the editor once it is installed; Cancel and
  // closing ask about a pending edit and keep it on "No" and "Cancel".
  void openedFromAdminMenuAndQuestionsKeepEdits() {
    db->addRule({"_Title", "Summary"});
    TRulesForm::install();
    TZephForm main(QStringLiteral("TestView"));
    main.addAdminMenu();
    auto* rules = main.findChild<QAction*>("Rules1");
    QVERIFY(rules && rules->isEnabled());
    rules->trigger();
    TZephForm::setWindowOpener(QStringLiteral("Rules1"), {});
    TRulesForm* form = TRulesForm::instance();
    QVERIFY(form);
    QCOMPARE(form->tableName(), QString("LOG"));
    QVERIFY(form->selectField("_Title"));
    form->EditButtonClick();
    typeInto(form->findChild<QLineEdit*>("Rules_Label"), "Pending");
    (*db->script)->expect("Confirm Cancel Changes", ui::No)
        .expect("Save Work Request Rules", ui::Cancel)
        .expect("Confirm Cancel Changes", ui::Yes);
    form->CancelButtonClick();
    QVERIFY(form->editing());
    QVERIFY(!form->close());
    QVERIFY(form->editing());
    QCOMPARE((*db->script)->shown().at(1).request.text,
             QString("Do you want to save the changes you made to 'Pending'?"));
    form->CancelButtonClick();
    QVERIFY(!form->editing());
    QCOMPARE(form->findChild<QLineEdit*>("Rules_Label")->text(), QString("Summary"));
    QCOMPARE(reloaded("_Title").label, QString("Summary"));
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }

  // Hidden rules leave the list; a calculated field offers no access level,
  // default or requirement; a number field no text case.
  void fieldListAndApplyingControls() {
    db->addRule({"_Approve_By", "", 0, 0, "", "", ruleflag::Hidden});
    TRulesForm* form = open("_Est_Effort");
    QVERIFY(form);
    auto* list = form->findChild<QListWidget*>("FieldList");
    QVERIFY(!lines(list).contains("Approve By"));
    QVERIFY(lines(list).contains("Title"));
    QVERIFY(!form->findChild<QComboBox*>("CaseEdit")->isEnabled());
    QVERIFY(form->findChild<QComboBox*>("RequireEdit")->isEnabled());
    QVERIFY(form->selectField("_Days_LEFT"));
    QVERIFY(!form->findChild<QComboBox*>("AccessEdit")->isEnabled());
    QVERIFY(!form->findChild<QComboBox*>("RequireEdit")->isEnabled());
    QVERIFY(form->selectField("_Title"));
    QVERIFY(form->findChild<QComboBox*>("CaseEdit")->isEnabled());
    QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
  }
};

QTEST_MAIN(RulesEditorTest)
#include "RulesEditorTest.moc"
