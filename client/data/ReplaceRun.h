#pragma once
// Find and replace over a list of work requests, without a window: how a
// field's text is tested against the search text, and the run that replaces
// the value of one field in every matching request of a list. Each request
// is saved through TRequestEditor::ApplyValues, so every replaced value
// passes the checks of a save in the detail window (rights, record lock,
// rules' protection, lookup check) and gets its change row in the same
// transaction. A request that cannot be replaced is skipped and listed with
// the reason; the run can be cancelled between two requests.

#include "client/data/Lookups.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"

#include <QString>
#include <functional>
#include <vector>

namespace kesta::client {

// What is searched for and how.
struct SearchSpec {
  QString text;             // empty: a blank field
  bool matchCase = false;   // " Match &Case"
  bool matchWhole = false;  // " Match Co&mplete String"
  bool matchNot = false;    // " Match &Not Equal To"
};

// A field's text against the search: without matchCase both are compared
// upper-cased; an empty field matches only an empty search text; otherwise
// the search text must occur in the field text and, with matchWhole, be as
// long. matchNot inverts the result.
bool textMatches(const QString& fieldText, const SearchSpec& search);

// The text of a field as the search sees it (a memo's whole text).
QString searchText(const db::TField& field);

// "Find Next for " / "Find Prior for " + label + " Not" + " Completely
// Matching " or " Containing " + "'" + text + "'", or + " Blank".
QString describeSearch(const QString& fieldLabel, const SearchSpec& search, bool forward);

// The end of a replace run.
struct ReplaceSummary {
  int total = 0;     // requests in the list
  int examined = 0;  // requests looked at before the end or the cancel
  int matched = 0;   // requests whose field matched
  int replaced = 0;  // requests saved with the new value
  bool cancelled = false;
  struct Skip {
    qint64 id = 0;
    QString reason;
  };
  std::vector<Skip> skipped;
  // "N work request(s) changed, M skipped." with one line per skipped
  // request and its reason, and "Cancelled after ..." for a cancelled run.
  QString text() const;
};

// The save checks of a run without a window, on the rules of the Log table:
// the required fields and the protection against the original values, as
// the detail window runs them, and the lookup check without its question (a
// value its list does not hold, or holds as inactive, refuses the save with
// a message naming it). With lookupFields only those fields' values are
// checked (a run that writes one field: the values the request already
// holds in other fields were taken when they were saved, and nobody is
// there to be asked about them). Without lookups the lookup check passes.
SaveChecks unattendedChecks(TRules& rules, TLookups* lookups, const QStringList& lookupFields = {});

// The replace value against the field's list (rules of allowed values):
// empty when it may be used, else the message of the "Cannot Replace" box.
QString replaceValueProblem(TLookups* lookups, const TRules* rules, db::TField& field, const QString& value);

class TReplaceRun {
 public:
  // The editor works on an open Log dataset; the list gives the requests.
  explicit TReplaceRun(TRequestEditor& editor) : editor_(editor) {}

  QString fieldName;
  SearchSpec search;
  QString replaceWith;
  // After each request: (requests done, total). False cancels the run
  // before the next request; every request done so far stays as saved.
  std::function<bool(int done, int total)> progress;

  // Replaces over the requests with these IDs, in order. The candidates'
  // current values are read from the Log dataset (a request changed
  // elsewhere since the list was read is tested as it stands now, with its
  // record lock held).
  ReplaceSummary Run(const std::vector<qint64>& ids);

 private:
  TRequestEditor& editor_;
};

}  // namespace kesta::client
