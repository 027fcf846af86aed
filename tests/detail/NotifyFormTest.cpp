// The notification rule window: its caption, when OK is enabled, the
// refusal of unknown recipients, the recipients picked through "Select
// Names" (people and roles) and the rule it makes.
#include "RequestTestSupport.h"
#include "client/controls/ZephCondition.h"
#include "client/data/Notify.h"
#include "client/mail/SelNamesForm.h"
#include "client/mail/ZephAddrBox.h"
#include "client/notify/NotifyForm.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kesta;
using namespace kesta::client;

namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "notify_form_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// Runs `script` on the modal window that opens next; a window that is not
// the expected one, or one the script leaves open, is closed after a while,
// so a failing test never hangs.
void onNextModal(std::function<void(QWidget*)> script) {
  QTimer::singleShot(0, [script] {
    QWidget* w = QApplication::activeModalWidget();
    if (w) script(w);
  });
  QTimer::singleShot(10000, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
}

// A server directory, MCHEN's session on it and the request table; the
// roles a notification offers.
class NotifyForm : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    test::makeServer(tmp_.path());
    session_ = test::openSession(tmp_.path(), "MCHEN");
    db::setSession(session_.get());
  }
  void TearDown() override {
    log_.reset();
    db::setSession(nullptr);
  }
  db::TTable& log() {
    if (!log_) {
      log_ = std::make_unique<db::TTable>();
      log_->DatabaseName = "Log";
      log_->TableName = "Log";
      log_->Open();
    }
    return *log_;
  }
  engine::Session& session() { return *session_; }

  const QStringList roles_ = {"_OWNER", "_CLOSED_BY", "_CO_OWNER", "_AUTHOR"};

 private:
  QTemporaryDir tmp_;
  std::unique_ptr<engine::Session> session_;
  std::unique_ptr<db::TTable> log_;
};

TEST_F(NotifyForm, MakesARuleFromCheckedRecipients) {
  {
    ui::ScopedMessageScript script;
    TZephNotifications rules;
    const QStringList users = {"JSMITH", "BJONES"};

    TNotifyForm form(nullptr, log(), true, {}, users, roles_);
    auto* subject = form.findChild<QLineEdit*>("SubjectEdit");
    auto* recipients = form.findChild<TZephAddrBox*>("RecipientBox");
    auto* columns = form.findChild<QListWidget*>("AvailableColumns");
    auto* condition = form.findChild<TZephCondition*>("ZephCondition");
    auto* ok = form.findChild<QPushButton*>("OKButton");
    ASSERT_TRUE(subject && recipients && columns && condition && ok);
    EXPECT_EQ(form.windowTitle(), "Notification Properties - New");
    EXPECT_FALSE(form.findChild<QPushButton*>("SendToButton")->isEnabled());  // no picker given
    subject->setText("Urgent: ");
    EXPECT_EQ(form.windowTitle(), "Notification Properties - Urgent: ");
    recipients->setPlainText("jsmith; nobody, [_owner] x@y.org Ghost");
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
    EXPECT_EQ(columns->count(), log().FieldCount());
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
    recipients->setPlainText("jsmith; [_owner] x@y.org");
    ASSERT_TRUE(form.Accept(rules, rule));
    ASSERT_EQ(rules.Count(), 1);
    EXPECT_EQ(rule, rules.Items(0));
    EXPECT_EQ(rule->Subject, "Urgent: ");
    EXPECT_EQ(rule->MailTo(), "jsmith; [_owner]; x@y.org");
    EXPECT_TRUE(rule->AddTitle);
    ASSERT_EQ(rule->Condition.Count(), 1);
    EXPECT_EQ(rule->Condition.Items(0)->FieldName, "_PRIORITY");

    // An existing rule: OK waits for a change; read-only never enables it.
    TNotifyForm again(rule, log(), true, {}, users, roles_);
    auto* ok2 = again.findChild<QPushButton*>("OKButton");
    EXPECT_EQ(again.windowTitle(), "Notification Properties - Urgent: ");
    EXPECT_FALSE(ok2->isEnabled());
    again.findChild<QCheckBox*>("AddTitleCheck")->setChecked(false);
    EXPECT_TRUE(ok2->isEnabled());
    TNotifyForm readOnly(rule, log(), false, {}, users, roles_);
    readOnly.findChild<QCheckBox*>("AddTitleCheck")->setChecked(false);
    EXPECT_FALSE(readOnly.findChild<QPushButton*>("OKButton")->isEnabled());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
}

// "Send To&..." opens "Select Names" on the recipient box with the roles and
// the active people; what is picked there lands in the rule in stored form,
// field references as "[_field]".
TEST_F(NotifyForm, SendToPicksPeopleAndRolesIntoTheRule) {
  {
    test::addPeople(session(), {{"JSMITH", "jsmith@example.com", 0}, {"NOMAIL", "", 0}, {"OLD", "old@example.com", 1}});
    ui::ScopedMessageScript script;
    TZephNotifications rules;
    const QStringList users = {"JSMITH", "NOMAIL"};
    TNotifyForm form(nullptr, log(), true, &TNotifyForm::SelectNames, users, roles_);
    TZephAddrBox* box = form.recipientBox();
    auto* sendTo = form.findChild<QPushButton*>("SendToButton");
    ASSERT_TRUE(box && sendTo);
    ASSERT_TRUE(sendTo->isEnabled());
    // The role entries carry the table's labels.
    QString owner;
    for (const QString& r : form.Roles())
      if (r.endsWith("=_OWNER")) owner = r.section('=', 0, 0);
    ASSERT_FALSE(owner.isEmpty()) << form.Roles().join(", ").toStdString();
    box->setPlainText("x@y.org");

    // Cancel leaves the box as it was.
    onNextModal([](QWidget* w) {
      auto* pick = qobject_cast<TSelNamesForm*>(w);
      ASSERT_NE(pick, nullptr);
      ASSERT_TRUE(pick->selectName("JSMITH"));
      pick->AddName();
      pick->reject();
    });
    sendTo->click();
    EXPECT_EQ(box->GetAddresses(), "x@y.org");

    QStringList listed;
    script->expect("Cannot Add User", ui::OK);
    onNextModal([&](QWidget* w) {
      auto* pick = qobject_cast<TSelNamesForm*>(w);
      ASSERT_NE(pick, nullptr);
      EXPECT_EQ(pick->windowTitle(), "Select Names");
      for (int i = 0; i < pick->list()->topLevelItemCount(); ++i) listed << pick->list()->topLevelItem(i)->text(0);
      ASSERT_TRUE(pick->selectName("[$" + owner + "]"));
      pick->AddName();
      ASSERT_TRUE(pick->selectName("JSMITH"));
      pick->AddName();
      // A person without an address cannot be added.
      ASSERT_TRUE(pick->selectName("NOMAIL"));
      pick->AddName();
      pick->accept();
    });
    sendTo->click();
    ASSERT_EQ(listed.size(), 6) << listed.join(", ").toStdString();
    EXPECT_TRUE(listed.mid(0, 4).contains("[$" + owner + "]"));
    EXPECT_EQ(listed.mid(4), QStringList({"JSMITH", "NOMAIL"}));  // the inactive person is not offered
    EXPECT_EQ(box->ProtectedTokens(), QStringList({"[$" + owner + "]", "JSMITH"}));
    EXPECT_EQ(box->GetAddresses(), "x@y.org; [_owner]; JSMITH");

    form.findChild<QLineEdit*>("SubjectEdit")->setText("Picked: ");
    auto* condition = form.findChild<TZephCondition*>("ZephCondition");
    condition->ConditionDialog = [](ConditionDialogRequest& r) {
      r.result.Values = QStringList{"Open"};
      return true;
    };
    condition->EditCondition(nullptr, "_STATUS", -1);
    ASSERT_TRUE(form.OkEnabled());
    TZephNotify* rule = nullptr;
    ASSERT_TRUE(form.Accept(rules, rule));
    EXPECT_EQ(rule->MailTo(), "x@y.org; [_owner]; JSMITH");

    // Opened again: the field reference is shown by its label, as a token.
    TNotifyForm again(rule, log(), true, &TNotifyForm::SelectNames, users, roles_);
    EXPECT_EQ(again.recipientBox()->ProtectedTokens(), QStringList({"x@y.org", "[$" + owner + "]", "JSMITH"}));
    EXPECT_FALSE(again.OkEnabled());
    // Read-only: no picker.
    TNotifyForm readOnly(rule, log(), false, &TNotifyForm::SelectNames, users, roles_);
    EXPECT_FALSE(readOnly.findChild<QPushButton*>("SendToButton")->isEnabled());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
}

}  // namespace
