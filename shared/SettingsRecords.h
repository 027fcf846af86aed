#pragma once
// Typed records of the settings files: each names its section and keys once,
// reads them with their defaults and writes them back. A write changes only
// the record's own keys; other keys of the section stay as they are.
//
// The process-wide template and mail settings are read at login from the
// system settings and, when the user keeps private ones, from the user's memo.

#include "shared/ShutdownInfo.h"
#include "shared/TIniMemo.h"

#include <optional>

namespace kesta {

struct TemplateInfoType {
  QString printTemplate = QStringLiteral("Default.htm");
  QString mailTemplate = QStringLiteral("Default.htm");
  bool mailImages = true;
  bool mailAttach = false;
  QString notifyTemplate = QStringLiteral("Default.htm");
  bool notifyImages = true;
  bool notifyAttach = false;
  QString textTemplate = QStringLiteral("Default.txt");
  QString rtfTemplate = QStringLiteral("Default.rtf");
  QString htmlTemplate = QStringLiteral("Default.htm");

  // Reads section [Templates]; a missing key takes the default above.
  void read(TIniMemo& ini);
  void write(TIniMemo& ini) const;
};

// Where a server directory's parts are, from the system settings: sections
// [Settings] (help file, network file directory), [Log] and [Lookups]. The
// names are as stored: relative to the server directory or absolute.
struct ServerLocations {
  QString helpFile = QStringLiteral("Kesta.hlp");
  QString netFileDir;
  QString logPath = QStringLiteral("Log");
  QString lookupsPath = QStringLiteral("Lookups");
  bool logDBaseTables = false;
  bool lookupsDBaseTables = false;

  void read(TIniMemo& ini);
  void write(TIniMemo& ini) const;
};

// The utility's part of [Database Admin] (kDatabaseAdminSection) in the
// system settings: its choices and the dates of its last runs. The shutdown
// record (ShutdownInfo) shares the section.
struct DatabaseAdminInfo {
  bool dailyBackup = false;
  bool haltOnError = false;
  std::optional<QString> backupPath;  // none when the key is missing
  double lastBackup = 0;   // day serials; 0 when unknown
  double lastCompact = 0;
  QString lastBackupText;  // the stored texts of the two dates
  QString lastCompactText;

  enum Field { DailyBackup = 1, HaltOnError = 2, BackupPath = 4, LastBackup = 8, LastCompact = 16 };

  void read(TIniMemo& ini);
  // Writes the given fields (an OR of Field values) in one atomic step.
  void write(TIniMemo& ini, int fields) const;
};

// The backup reminder's interval in days, in [Database Admin] of the user
// settings (default 1; 0 never reminds).
struct BackupReminderSetting {
  int interval = 1;

  void read(TIniMemo& registry);
  void write(TIniMemo& registry) const;
};

// The detail window's section of the user settings. Its own keys are in
// DetailViewSettings; its placement keys belong to the window placement.
inline constexpr const char* kDetailViewSection = "DetailView";

struct DetailViewSettings {
  int zoomScale = 100;     // zoom percentage
  bool boldFont = false;   // the Bold Font check
  int lastProb = 0;        // the ID of the request shown last; 0 none

  void read(TIniMemo& registry);
  // Writes ZoomScale and BoldFont, and LastProb when an ID is set.
  void write(TIniMemo& registry) const;
};

// The default columns of the list: a section of key lines, in the system
// settings (the installation's default) and in the user settings.
inline constexpr const char* kDefaultColumnsSection = "Log:DefaultColumns";

}  // namespace kesta
