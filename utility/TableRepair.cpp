#include "utility/TableRepair.h"

#include "platform/base/QtError.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"
#include "utility/AdminCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kesta::utility {
namespace {

// An engine failure of a library step, named the way the run log shows it.
[[noreturn]] void raiseStep(const std::exception& e, const char* step) {
  const int code = [&] {
    auto* ee = dynamic_cast<const engine::EngineError*>(&e);
    return ee ? ee->code() : engine::code::StorageError;
  }();
  throw engine::EngineError(code, (errorText(e) + QStringLiteral("\r\nTrying ") + QString::fromLatin1(step)).toStdString());
}

// Removes the rescue directory again when nothing was put into it, and the
// run's directory and BadTable above it when they are left empty too.
void dropIfEmpty(const QString& dir) {
  QString d = dir;
  for (int level = 0; level < 3; ++level) {
    if (!QDir(d).exists() || !QDir(d).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) return;
    QDir().rmdir(d);
    d = QFileInfo(d).path();
  }
}

}  // namespace

QString repairedText(const QString& table, const RepairReport& r) {
  return QStringLiteral("The ") + table + QStringLiteral(" Table has been successfully repaired.\r\n\r\n") +
         QStringLiteral("Rows kept: %1\r\nRows set aside for a duplicate key: %2\r\n"
                        "Rows or unreadable parts set aside: %3\r\n\r\n")
             .arg(r.kept)
             .arg(r.keyViolations)
             .arg(r.problems) +
         QStringLiteral("The table as it was before and the rows set aside are in:\r\n") + r.rescueDirectory;
}

bool TableRepair::indexesUpToDate(engine::Database& db, const QString& name, const QString& prefix) {
  bool all = true;
  for (const engine::IndexCheck& c : db.checkIndexes(name.toStdString())) {
    if (c.upToDate) continue;
    all = false;
    core_.logEntry(QStringLiteral("Index Repaired"),
                   prefix + QStringLiteral(" index (") + QString::fromStdString(c.index) + QStringLiteral(") ") +
                       QStringLiteral(" has been repaired."),
                   LogKind::LogOnly, true);
  }
  return all;
}

int TableRepair::checkAndRepair(engine::Database& db, const QString& name, const QString& rescueDir,
                                RepairReport* report) {
  const QString prefix = QStringLiteral("The ") + name + QStringLiteral(" Table ");
  const std::string table = name.toStdString();

  const QString tableFile = QString::fromStdString(db.tablePath(table));
  const QString original = rescueDir + QLatin1Char('/') + QFileInfo(tableFile).fileName();
  // The table as it was before the first step that writes to it.
  bool kept = false;
  auto keepOriginal = [&] {
    if (kept || !QFile::exists(tableFile)) return;
    QDir().mkpath(rescueDir);
    for (const QString& suffix : {QString(), QStringLiteral("-journal")})
      if (QFile::exists(tableFile + suffix) && !QFile::copy(tableFile + suffix, original + suffix))
        throw engine::EngineError(engine::code::StorageError,
                                  ("Cannot keep a copy of " + tableFile + suffix + " in " + rescueDir).toStdString());
    kept = true;
  };

  // 1. The indexes; regenerating the out-of-date ones is all a table with
  // nothing else wrong needs.
  bool checked = true, upToDate = false;
  try {
    upToDate = indexesUpToDate(db, name, prefix);
  } catch (const std::exception& e) {
    // A file that cannot even be checked is for the verify to judge.
    checked = false;
    core_.logEntry(QStringLiteral("Table Error"), prefix + QStringLiteral("indexes cannot be checked: ") + errorText(e),
                   LogKind::LogOnly, true);
  }
  if (checked && !upToDate) {
    keepOriginal();
    try {
      db.regenerateIndexes(table);
      if (indexesUpToDate(db, name, prefix)) {
        // The rows are as they were: no copy of the table is needed.
        QFile::remove(original);
        QFile::remove(original + QStringLiteral("-journal"));
        dropIfEmpty(rescueDir);
        return repair::Sound;
      }
    } catch (const std::exception& e) {
      core_.logEntry(QStringLiteral("Table Error"),
                     prefix + QStringLiteral("indexes cannot be regenerated: ") + errorText(e), LogKind::LogOnly,
                     true);
    }
  }

  // 2. Verify.
  const bool exists = QFile::exists(tableFile);
  const QString errorTable = rescueDir + QLatin1Char('/') + QString::fromLatin1(kErrorTable);
  if (exists) QDir().mkpath(rescueDir);
  struct Cleanup {
    QString errorTable, dir;
    bool exists;
    ~Cleanup() {
      if (!exists) return;
      QFile::remove(errorTable);
      QFile::remove(errorTable + QStringLiteral("-journal"));
      dropIfEmpty(dir);
    }
  } cleanup{errorTable, rescueDir, exists};

  engine::VerifyResult v;
  try {
    v = db.verifyTable(table, exists ? errorTable.toStdString() : std::string());
  } catch (const std::exception& e) {
    raiseStep(e, "TUVerifyTable");
  }

  // 3. and 4. The engine's statuses 1 to 3 are repaired by a rebuild (it
  // keeps every row it can read); only a file that cannot be read as a
  // table at all (4) is beyond repair.
  const int answer = v.status == 0 ? repair::Sound : v.status <= 3 ? repair::Rebuilt : repair::Unrepaired;
  const QString unrecoverable = prefix + QStringLiteral("cannot be repaired.") + QStringLiteral("\n\r") +
                                QStringLiteral("\n\r") +
                                QStringLiteral("Contact technical support if you need additional assistance.");
  if (answer != repair::Sound) {
    const QString text = prefix + QStringLiteral("has errors and must be repaired.");
    core_.logEntry(QStringLiteral("Table Error"), text, LogKind::LogOnly, true);
    if (!core_.autorun &&
        ui::messageBox(QStringLiteral("Table Error"), text + QStringLiteral("\n\r") + QStringLiteral("Do you want to view the errors?"),
                       ui::MsgIcon::Error, ui::Yes | ui::No) == ui::Yes)
      core_.showTableErrors(v.errors);
    if (answer == repair::Unrepaired)
      core_.logEntry(QStringLiteral("Unrecoverable Table Error"), unrecoverable, LogKind::Error, true);
  }

  // 5. Repair.
  if (answer == repair::Unrepaired) {
    core_.logEntry(QStringLiteral("Unrecoverable Table Error"), unrecoverable, LogKind::Error, true);
  } else if (answer == repair::Rebuilt) {
    engine::RebuildOptions o;
    // The rebuild keeps the file it replaces; when a copy from before the
    // regeneration is kept already, that one is the table as it was.
    const QString replaced = kept ? rescueDir + QStringLiteral("/.replaced-") + QFileInfo(tableFile).fileName() : original;
    o.backupPath = replaced.toStdString();
    o.keyViolationPath = (rescueDir + QLatin1Char('/') + QString::fromLatin1(kKeyViolationTable)).toStdString();
    o.problemPath = (rescueDir + QLatin1Char('/') + QString::fromLatin1(kProblemTable)).toStdString();
    QDir().mkpath(rescueDir);
    engine::RebuildResult r;
    try {
      r = db.rebuildTable(table, o);
    } catch (const std::exception& e) {
      raiseStep(e, "TURebuildTable");
    }
    if (kept) {
      QFile::remove(replaced);
      QFile::remove(replaced + QStringLiteral("-journal"));
    }
    RepairReport rep{r.salvaged, r.keyViolations, r.problems, rescueDir};
    if (report) *report = rep;
    core_.logEntry(QStringLiteral("Table Repaired"), repairedText(name, rep), LogKind::Information, true);
  }
  return answer;
}

}  // namespace kesta::utility
