// The notification rule window: its caption, when OK is enabled, the
// refusal of unknown recipients and the rule it makes.
#include "RequestTestSupport.h"
#include "client/controls/ZephCondition.h"
#include "client/data/Notify.h"
#include "client/notify/NotifyForm.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta;
using namespace kesta::client;

namespace {

TEST(NotifyForm, MakesARuleFromCheckedRecipients) {
  static int argc = 1;
  static char name[] = "notify_form_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  QTemporaryDir tmp;
  test::makeServer(tmp.path());
  auto session = test::openSession(tmp.path(), "MCHEN");
  db::setSession(session.get());
  {
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    log.Open();
    ui::ScopedMessageScript script;
    TZephNotifications rules;
    const QStringList users = {"JSMITH", "BJONES"};
    const QStringList roles = {"_OWNER", "_CLOSED_BY", "_CO_OWNER", "_AUTHOR"};

    TNotifyForm form(nullptr, log, true, {}, users, roles);
    auto* subject = form.findChild<QLineEdit*>("SubjectEdit");
    auto* recipients = form.findChild<QLineEdit*>("RecipientBox");
    auto* columns = form.findChild<QListWidget*>("AvailableColumns");
    auto* condition = form.findChild<TZephCondition*>("ZephCondition");
    auto* ok = form.findChild<QPushButton*>("OKButton");
    ASSERT_TRUE(subject && recipients && columns && condition && ok);
    EXPECT_EQ(form.windowTitle(), "Notification Properties - New");
    EXPECT_FALSE(form.findChild<QPushButton*>("SendToButton")->isEnabled());  // no picker given
    subject->setText("Urgent: ");
    EXPECT_EQ(form.windowTitle(), "Notification Properties - Urgent: ");
    recipients->setText("jsmith; nobody, [_owner] x@y.org Ghost");
    EXPECT_FALSE(ok->isEnabled());  // no condition yet
    // A condition on the priority, through the condition dialog.
    condition->ConditionDialog = [](ConditionDialogRequest& r) {
      r.result.Values = QStringList{"1 - High"};
      return true;
    };
    QListWidgetItem* priority = nullptr;
    for (int i = 0; i < columns->count(); ++i)
      if (columns->item(i)->data(Qt::UserRole).toString() == "_PRIORITY") priority = columns->item(i);
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ(columns->count(), log.FieldCount());
    columns->setCurrentItem(priority);
    form.findChild<QPushButton*>("AddConditionButton")->click();
    ASSERT_EQ(condition->Conditions().Count(), 1);
    EXPECT_TRUE(ok->isEnabled());
    // Unknown names are refused and the window stays open.
    TZephNotify* rule = nullptr;
    script->expect("Unknown Recipients", ui::OK);
    EXPECT_FALSE(form.Accept(rules, rule));
    ASSERT_EQ(script->shown().size(), 1u);
    EXPECT_EQ(script->shown()[0].request.text,
              "The following names are not valid users:\r\rnobody, ghost\r\rThese users cannot be included.\r\r");
    EXPECT_EQ(rule, nullptr);
    EXPECT_EQ(rules.Count(), 0);
    recipients->setText("jsmith; [_owner] x@y.org");
    ASSERT_TRUE(form.Accept(rules, rule));
    ASSERT_EQ(rules.Count(), 1);
    EXPECT_EQ(rule, rules.Items(0));
    EXPECT_EQ(rule->Subject, "Urgent: ");
    EXPECT_EQ(rule->MailTo(), "jsmith; [_owner]; x@y.org");
    EXPECT_TRUE(rule->AddTitle);
    ASSERT_EQ(rule->Condition.Count(), 1);
    EXPECT_EQ(rule->Condition.Items(0)->FieldName, "_PRIORITY");

    // An existing rule: OK waits for a change; read-only never enables it.
    TNotifyForm again(rule, log, true, {}, users, roles);
    auto* ok2 = again.findChild<QPushButton*>("OKButton");
    EXPECT_EQ(again.windowTitle(), "Notification Properties - Urgent: ");
    EXPECT_FALSE(ok2->isEnabled());
    again.findChild<QCheckBox*>("AddTitleCheck")->setChecked(false);
    EXPECT_TRUE(ok2->isEnabled());
    TNotifyForm readOnly(rule, log, false, {}, users, roles);
    readOnly.findChild<QCheckBox*>("AddTitleCheck")->setChecked(false);
    EXPECT_FALSE(readOnly.findChild<QPushButton*>("OKButton")->isEnabled());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
  db::setSession(nullptr);
}

}  // namespace
