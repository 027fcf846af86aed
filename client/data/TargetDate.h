#pragma once
// Targets typed as dates: "_Target" holds a date, a product or a milestone;
// where the table has "_Target_Date" a target that reads as a date also
// gives that date.

#include <QDateTime>
#include <QString>

namespace kesta::client {

// The text of "_Target" read as a date and time (the system's short format
// or ISO 8601); invalid when it is not a date.
QDateTime readTargetDate(const QString& text);
// A date and time as text in the system's short format, with a four-digit
// year and without the time when it is midnight.
QString dateTimeText(const QDateTime& dt);
// Whether a typed target reads as a date in any of the formats a target
// is read in: those of readTargetDate and those of the request list
// (month/day/year, ISO with or without a time).
bool targetReadsAsDate(const QString& text);

}  // namespace kesta::client
