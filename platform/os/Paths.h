#pragma once
// Path routines. Paths are POSIX paths: a name is absolute when it begins
// with "/", the universal name of a path is its canonical absolute path, and
// file names are case-sensitive, so proper-casing leaves real paths alone.

#include <QString>

namespace kesta::os {

// Backslashes of a name read from settings or view files become "/".
QString fromSettingsName(const QString& name);

// True when the directory (or the nearest existing ancestor of the path) is
// on a network file system: NFS, SMB/CIFS, FUSE and the like.
bool isNetworkPath(const QString& path);

// Empty stays empty; otherwise the canonical absolute path (symbolic links
// resolved where the path exists, "." and ".." removed), without a trailing
// "/" except for the root.
QString universalName(const QString& path);

// The identity: file systems here are case-sensitive, so the case of a real
// path must be kept as it is.
QString properCasePath(const QString& path);

// An empty name gives the base; an absolute name gives its universal name;
// any other name is joined to the base with one "/".
QString resolvePath(const QString& base, const QString& name);

// The path exists and is a directory.
bool directoryExists(const QString& path);

// Creates the directory and any missing parents. Throws OsError with
// "Unable to create directory" for an empty path or when a directory cannot
// be made.
void forceDirectories(const QString& path);

// The text of the "Cannot Access" message for a missing directory or file.
QString cannotAccessText(const QString& path, bool isDirectory, const QString& applicationTitle);

// The path exists as a directory (isDirectory) or as a file.
bool pathExists(const QString& path, bool isDirectory);

}  // namespace kesta::os
