#pragma once
// The backup directory: the day suffix of the daily rotation, and the check
// that keeps a backup from being written into (or over) the live database.

#include <QDate>
#include <QString>
#include <QStringList>

namespace kesta::utility {

// The directory without a trailing day suffix: "/Day" followed by one digit
// 1 to 7 at the very end, optionally followed by one "/". Any other "/Day"
// in the path is part of a name and stays.
QString backupBaseDirectory(const QString& field);

// With daily on: the base directory + "/Day" + the weekday of the date
// (1 Sunday ... 7 Saturday); otherwise the base directory.
QString backupDirectoryFor(const QString& field, bool daily, const QDate& date);

// Why the directory cannot take a backup of the database whose live
// directories are given, or an empty text when it can. Directories are
// compared by file identity (device and inode), so a symbolic link to a live
// directory is seen through: the destination may not be a live directory,
// contain one, or lie inside the Log or Lookups directory.
QString destinationProblem(const QString& destination, const QStringList& liveDirectories,
                           const QStringList& databaseDirectories);

}  // namespace kesta::utility
