#pragma once
// The client's way from the command line to registered databases: the
// command line, the local and system settings, the workstation check, the
// update hand-off, server-path normalising and the local-install offer, the
// default tab settings, help file and network file directory, the engine
// check and the registration of the two databases.

#include <QString>
#include <QStringList>

namespace kesta::client {

// Matches the client's command line into the start-up state. Returns false
// when the walk could not be completed (the program then ends silently).
bool parseCommandLine(const QStringList& arguments);

// The settings start-up; returns when everything is in place and ends the
// program on every failure path.
void loadSettings(const QString& logAlias, const QString& lookupsAlias);

// The `Log` fields that hold user IDs (by their names after the field
// renames): the person fields without a lookup table of their own, which
// offer `People` as their list of choices. The settings start-up keeps
// them in the start-up state.
QStringList userNameFields();

// Starts the installation program of the server directory.
void runSetup();

// The version text shown in the splash window ("Version 1.0.0").
QString versionLabel();

// Registers a database with the engine under its alias; a missing or empty
// directory is reported and the program stopped.
void registerDatabase(const QString& alias, const QString& directory);

}  // namespace kesta::client
