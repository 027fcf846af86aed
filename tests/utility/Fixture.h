#pragma once
// A small server directory for the utility's tests, laid out as the
// installation does: KestaSys.ini with the lock directory, help file and
// database paths, the Log and Lookups databases with a few tables created
// through the engine, the template directory and Default.zkp.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <set>

struct ServerDir {
  QTemporaryDir tmp;
  QString root;      // the temporary directory
  QString server;    // root/server
  QString config;    // root/config (XDG_CONFIG_HOME of the runs)
  QString messages;  // root/messages.log

  // logRows: rows of the work-request table Log.
  explicit ServerDir(int logRows = 50);

  QString logDir() const { return server + "/Log"; }
  QString lookupsDir() const { return server + "/Lookups"; }
  QString runLog() const { return server + "/Database.log"; }

  // Appends rows with the given ids to table Log through the engine.
  void addLogRows(std::int64_t firstId, int count);
};

// The "_ID"s of a table file (read straight from the file), and its
// integrity check verdict.
std::set<std::int64_t> tableIds(const QString& tableFile, const QString& table);
std::int64_t tableRows(const QString& tableFile, const QString& table);
QString integrity(const QString& tableFile);

// Runs SQL on a table file directly, past the engine (to damage it).
void rawSql(const QString& tableFile, const QString& sql);
// Every row of a table in rowid order, each as its values' texts; opening
// the file read-write puts back what an interrupted write left behind.
QStringList tableDump(const QString& tableFile, const QString& table);
QByteArray fileBytes(const QString& path);
// The table files (*.db) of a directory by name, with their bytes.
std::map<QString, QByteArray> tableFiles(const QString& dir);
// Lays out a server directory with KestaInit and N demo work requests.
QString makeInstalled(const QString& dir, int requests);

struct AdmRun {
  int exitCode = -1;
  bool crashed = false;
  QStringList messages;  // caption \t text \t answer
  QString err;
};

// The environment of a headless program run on the server directory: the
// message log in place of boxes, with the answers given.
QProcessEnvironment scriptedEnvironment(const ServerDir& s, const QString& answers);

// Runs KestaAdm with the arguments, headless, the message log in place of
// boxes, the answers given, and extra environment settings (NAME=value).
// With a launcher, KestaAdm runs under it (its program first): hostns runs it
// as another workstation.
AdmRun runAdm(const ServerDir& s, const QStringList& args, const QStringList& env = {},
           const QString& answers = QString(), const QStringList& launcher = {});

QString readText(const QString& path);
