#pragma once
// Reading the change log back: a row's "_Change_Info" (written by
// buildChangeText, ChangeLog.h) decoded into its sections and field
// changes, and described as lines of text for people.
//
// The text holds sections "[Section.Edits]" with "FIELD.1=old" and
// "FIELD.2=new" lines (a missing line is an empty value), and memo sections
// "[Section.FIELD]" followed by an "Inf=" line and the difference text; or
// it is the single word "Deleted".

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kesta::client {

struct FieldChange {
  QString section;  // "Log", "Logcmt", "Logrel", "Logatt", ...
  QString field;
  QString oldText;
  QString newText;
  bool memo = false;
  // Memos: the words around the change, which both texts share.
  QString before;
  QString after;
};

struct DecodedChange {
  bool deleted = false;  // the request was deleted
  std::vector<FieldChange> changes;
};

DecodedChange DecodeChangeInfo(const QString& info);

// How a field's name and value read: label(section, field) and
// value(section, field, text); unset ones give the name and the text.
struct ChangeTextStyle {
  std::function<QString(const QString& section, const QString& field)> label;
  std::function<QString(const QString& section, const QString& field, const QString& text)> value;
};

// One line a change: "Title: old -> new", "Note added: text",
// "Relation added: ...", "Deleted".
QStringList DescribeChange(const DecodedChange& change, const ChangeTextStyle& style = {});

}  // namespace kesta::client
