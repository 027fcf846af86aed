#include "client/data/ReplaceRun.h"

#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"

#include "platform/engine/Cursor.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace kesta::client {

bool textMatches(const QString& fieldText, const SearchSpec& search) {
  bool found;
  if (fieldText.isEmpty()) {
    found = search.text.isEmpty();
  } else if (search.text.isEmpty()) {
    found = false;
  } else {
    const Qt::CaseSensitivity cs = search.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    found = search.matchWhole ? fieldText.compare(search.text, cs) == 0 : fieldText.contains(search.text, cs);
  }
  return search.matchNot ? !found : found;
}

QString searchText(const db::TField& field) {
  if (field.DataType() == engine::FieldType::Memo) return field.AsString();
  return field.DisplayText();
}

QString describeSearch(const QString& fieldLabel, const SearchSpec& search, bool forward) {
  QString s = (forward ? QStringLiteral("Find Next for ") : QStringLiteral("Find Prior for ")) + fieldLabel;
  if (search.matchNot) s += QStringLiteral(" Not");
  if (search.text.isEmpty()) return s + QStringLiteral(" Blank");
  s += search.matchWhole ? QStringLiteral(" Completely Matching ") : QStringLiteral(" Containing ");
  return s + QLatin1Char('\'') + search.text + QLatin1Char('\'');
}

SaveChecks unattendedChecks(TRules& rules, TLookups* lookups, const QStringList& lookupFields) {
  SaveChecks c;
  c.requiredFields = [&rules](db::TTable& log) { return checkRequiredAndReport(rules, log); };
  c.protectedFields = [&rules](db::TTable& log, const OriginalValues& original) {
    return checkProtectedAndReport(rules, log, original, log.State() == db::TDataSetState::Insert);
  };
  c.lookupValues = [&rules, lookups, lookupFields](db::TTable& log) {
    if (!lookups) return true;
    auto asker = std::exchange(lookups->BadValueAsker, nullptr);
    std::optional<LookupRefusal> refused;
    try {
      if (lookupFields.isEmpty()) {
        refused = lookups->CheckAll(&rules, log);
      } else {
        for (const QString& name : lookupFields) {
          db::TField* f = log.FindField(name);
          if (!f || f->AsString().isEmpty()) continue;
          if (!lookups->TableForField(*f) && !lookups->LookupTableByRule(rules, f->FieldName()) &&
              !rules.IsCalendar(f->FieldName()))
            continue;
          QString text = f->AsString();
          const int result = lookups->CheckField(&rules, *f, text);
          if (result != lcAccepted) {
            refused = LookupRefusal{f->FieldName(), result};
            break;
          }
        }
      }
    } catch (...) {
      lookups->BadValueAsker = std::move(asker);
      throw;
    }
    lookups->BadValueAsker = std::move(asker);
    if (!refused) return true;
    const db::TField* f = log.FindField(refused->field);
    const QString text = f ? f->AsString() : QString();
    const QString label = rules.LabelOf(refused->field);
    ui::messageBox(QStringLiteral("Cannot Save"),
                   QStringLiteral("The value '") + text + QStringLiteral("' of the '") + label +
                       (refused->result == lcInactive ? QStringLiteral("' field is inactive.")
                                                      : QStringLiteral("' field is not in its list.")),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  };
  c.isProtected = [&rules](const QString& field) { return rules.IsProtected(field); };
  return c;
}

QString replaceValueProblem(TLookups* lookups, const TRules* rules, db::TField& field, const QString& value) {
  if (value.isEmpty() || !lookups) return QString();
  TLookupItem* item = lookups->TableForField(field);
  TFilterTable* list = item ? item->table : nullptr;
  if (!list && rules) list = lookups->LookupTableByRule(*rules, field.FieldName());
  if (!list) return QString();
  if (!list->Active() && !lookups->openForCheck(*list, value))
    return QStringLiteral("The replace value '") + value + QStringLiteral("' is not valid for this field.");
  const int state = TLookups::ValueState(*list, value);
  if (state == vsActive) return QString();
  if (state == vsInactive)
    return QStringLiteral("The replace value '") + value + QStringLiteral("' is inactive and cannot be used for this field.");
  return QStringLiteral("The replace value '") + value + QStringLiteral("' is not valid for this field.");
}

QString ReplaceSummary::text() const {
  QString s = QStringLiteral("%1 work request(s) changed, %2 skipped.").arg(replaced).arg(skipped.size());
  if (cancelled) s += QStringLiteral("\r\nCancelled after %1 of %2 work requests.").arg(examined).arg(total);
  for (const Skip& k : skipped) s += QStringLiteral("\r\n%1: %2").arg(k.id).arg(k.reason);
  return s;
}

ReplaceSummary TReplaceRun::Run(const std::vector<qint64>& ids) {
  ReplaceSummary summary;
  summary.total = int(ids.size());
  const QList<QPair<QString, QString>> values{{fieldName, replaceWith}};
  const SearchSpec wanted = search;
  const QString name = fieldName;
  bool matched = false;
  const auto applies = [&matched, &wanted, &name](db::TTable& log) {
    const db::TField* f = log.FindField(name);
    matched = f && textMatches(searchText(*f), wanted);
    return matched;
  };
  // The candidates from one pass over the table (a sequential read), so that
  // only requests whose field matches as read are looked up one by one.
  std::unordered_map<qint64, engine::Bookmark> candidates;
  bool scanned = false;
  try {
    db::TTable& log = editor_.dataset();
    db::TTable scan;
    scan.DatabaseName = log.DatabaseName;
    scan.TableName = log.TableName;
    scan.AutoCalcFields = false;
    scan.Open();
    const db::TField* f = scan.FindField(name);
    const db::TField* id = scan.FieldCount() > 0 ? scan.Fields(0) : nullptr;
    if (f && id && !f->Calculated()) {
      // Only the key and the searched field are read from each row.
      if (scan.cursor()) scan.cursor()->setReadFields({id->Index(), f->Index()});
      for (scan.First(); !scan.Eof(); scan.Next())
        if (textMatches(searchText(*f), wanted)) candidates.emplace(id->AsLargeInt(), scan.GetBookmark());
      scanned = true;
    }
  } catch (const std::exception&) {
    scanned = false;  // every request is looked up on its own
  }
  // The candidates' record locks are taken a batch at a time, in the order
  // of the run, in one registry write each: every save of the batch then
  // finds its lock held instead of writing the registry twice itself.
  std::vector<qint64> order;
  if (scanned)
    for (qint64 id : ids)
      if (candidates.count(id)) order.push_back(id);
  std::size_t nextBatch = 0;
  std::vector<engine::Bookmark> held;
  engine::Cursor* cursor = editor_.dataset().cursor();
  const auto release = [&] {
    if (held.empty() || !cursor) return;
    try {
      cursor->releaseRecords(held);
    } catch (const std::exception&) {
      // The session's locks go with it; nothing else to do here.
    }
    held.clear();
  };
  const auto holdFrom = [&](qint64 id) {
    if (!cursor || nextBatch >= order.size() || order[nextBatch] != id) return;
    release();
    constexpr std::size_t kBatch = 64;
    std::vector<engine::Bookmark> batch;
    for (std::size_t i = nextBatch; i < order.size() && i < nextBatch + kBatch; ++i)
      batch.push_back(candidates.at(order[i]));
    nextBatch = std::min(order.size(), nextBatch + kBatch);
    try {
      held = cursor->holdRecords(batch);
    } catch (const std::exception&) {
      held.clear();  // each save then locks its own record and says why it cannot
    }
  };
  try {
    for (qint64 id : ids) {
      matched = false;
      if (scanned && !candidates.count(id)) {
        ++summary.examined;
        // Rows that cannot match are passed quickly: the progress (and its
        // chance to cancel) is given every 64 of them and at the end.
        const bool report = summary.examined % 64 == 0 || summary.examined == summary.total;
        if (report && progress && !progress(summary.examined, summary.total)) {
          summary.cancelled = summary.examined < summary.total;
          break;
        }
        continue;
      }
      holdFrom(id);
      const TRequestEditor::ApplyResult r = editor_.ApplyValues(id, values, applies);
      ++summary.examined;
      if (r.kind == TRequestEditor::ApplyResult::Changed) {
        ++summary.matched;
        ++summary.replaced;
      } else if (r.kind == TRequestEditor::ApplyResult::Skipped) {
        // A request that could not even be read counts as a match that failed:
        // the user is told about it rather than left to guess.
        ++summary.matched;
        summary.skipped.push_back({id, r.reason});
      }
      if (progress && !progress(summary.examined, summary.total)) {
        summary.cancelled = summary.examined < summary.total;
        break;
      }
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  // One look for changes in every window, for the whole run.
  if (summary.replaced > 0) ui::WindowNotifier::notifyWindows(kNoticeRequestChanged, 0);
  return summary;
}

}  // namespace kesta::client
