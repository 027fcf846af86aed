/*
 * Carries the bad-value question through the message service and back. askBadValue packs the
 * request into a details map and turns the named answer into a code; badValueRequestOf unpacks the
 * same map on the window's side, and badValueChoiceOf turns the window's code into a name again.
 * The detail keys must therefore match in both directions.
 */
#include "client/data/BadValueQuestion.h"

namespace kesta::client {

namespace {
const QString kQuickAdd = QStringLiteral("quickadd");
const QString kMakeActive = QStringLiteral("makeactive");
const QString kSetup = QStringLiteral("setup");
const QString kCancel = QStringLiteral("cancel");
}  // namespace

QStringList badValueChoices(const BadValueRequest& request) {
  QStringList choices;
  // At most one choice that changes the list is offered: an inactive value can be made active, any
  // other state gets the quick add.
  if (request.mayEdit) choices << (request.state == vsInactive ? kMakeActive : kQuickAdd);
  choices << kSetup << kCancel;
  return choices;
}

int askBadValue(const BadValueRequest& request) {
  const QVariantMap details{{QStringLiteral("table"), request.tableName},
                            {QStringLiteral("field"), request.fieldLabel},
                            {QStringLiteral("value"), request.text},
                            {QStringLiteral("state"), request.state},
                            {QStringLiteral("mayEdit"), request.mayEdit}};
  const QString answer = ui::choiceQuestion(QLatin1String(kBadValueForm), request.caption(), request.message(),
                                            badValueChoices(request), kCancel, details, request.helpContext);
  if (answer == kQuickAdd) return lcQuickAdd;
  if (answer == kMakeActive) return lcMakeActive;
  if (answer == kSetup) return lcSetup;
  // Cancel, or a name not known here, leaves the value in the state it came with.
  return request.state;
}

BadValueRequest badValueRequestOf(const ui::MessageRequest& message) {
  BadValueRequest r;
  r.tableName = message.details.value(QStringLiteral("table")).toString();
  r.fieldLabel = message.details.value(QStringLiteral("field")).toString();
  r.text = message.details.value(QStringLiteral("value")).toString();
  // A message without a state reads as a value not found.
  r.state = message.details.value(QStringLiteral("state"), int(vsNotFound)).toInt();
  r.mayEdit = message.details.value(QStringLiteral("mayEdit")).toBool();
  r.helpContext = message.helpContext;
  return r;
}

QString badValueChoiceOf(const BadValueRequest& request, int answer) {
  switch (answer) {
    case lcQuickAdd:
      // A code whose choice was not offered for this request becomes cancel.
      return request.mayEdit && request.state != vsInactive ? kQuickAdd : kCancel;
    case lcMakeActive:
      return request.mayEdit && request.state == vsInactive ? kMakeActive : kCancel;
    case lcSetup:
      return kSetup;
    default:
      return kCancel;
  }
}

}  // namespace kesta::client
