/*
 * Moves typed settings records to and from the named sections and keys of a TIniMemo. A read takes
 * its defaults from a freshly built record, so the initialisers in the header are the one place
 * where defaults are kept. Writes that go through writeStrings change the keys of one section in a
 * single step, and keys that are not listed stay as stored. The records hold no link to the memo;
 * the caller passes it each time.
 */
#include "shared/SettingsRecords.h"

#include "platform/os/Clock.h"

namespace kesta {
namespace {
const QString kTemplates = QStringLiteral("Templates");
const QString kSettings = QStringLiteral("Settings");
const QString kLog = QStringLiteral("Log");
const QString kLookups = QStringLiteral("Lookups");
const QString kPath = QStringLiteral("Path");
const QString kDBaseTables = QStringLiteral("DBaseTables");
// The section names come from constexpr constants, so building these strings at start-up does not
// depend on the order in which other files initialise their statics.
const QString kAdmin = QString::fromLatin1(kDatabaseAdminSection);
const QString kLastBackup = QStringLiteral("LastBackup");
const QString kLastCompact = QStringLiteral("LastCompact");
const QString kDetailView = QString::fromLatin1(kDetailViewSection);

// Flags must be stored as numbers, because readBool parses an integer; a word such as "true" would
// fail to parse and give the default.
QString boolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
}  // namespace

void TemplateInfoType::read(TIniMemo& ini) {
  // The defaults come from this fresh record and not from the current members, so reading into a
  // record that was used before does not carry old values over when a key is missing.
  const TemplateInfoType d;
  printTemplate = ini.readString(kTemplates, QStringLiteral("PrintTemplate"), d.printTemplate);
  mailTemplate = ini.readString(kTemplates, QStringLiteral("MailTemplate"), d.mailTemplate);
  mailImages = ini.readBool(kTemplates, QStringLiteral("MailImages"), d.mailImages);
  mailAttach = ini.readBool(kTemplates, QStringLiteral("MailAttach"), d.mailAttach);
  notifyTemplate = ini.readString(kTemplates, QStringLiteral("NotifyTemplate"), d.notifyTemplate);
  notifyImages = ini.readBool(kTemplates, QStringLiteral("NotifyImages"), d.notifyImages);
  notifyAttach = ini.readBool(kTemplates, QStringLiteral("NotifyAttach"), d.notifyAttach);
  textTemplate = ini.readString(kTemplates, QStringLiteral("TextTemplate"), d.textTemplate);
  rtfTemplate = ini.readString(kTemplates, QStringLiteral("RTFTemplate"), d.rtfTemplate);
  htmlTemplate = ini.readString(kTemplates, QStringLiteral("HTMLTemplate"), d.htmlTemplate);
}

void TemplateInfoType::write(TIniMemo& ini) const {
  // Each of these calls is a step of its own. With a memo backed by a file, each one locks, reads
  // and replaces the file, so a failure part-way leaves the earlier keys written.
  ini.writeString(kTemplates, QStringLiteral("PrintTemplate"), printTemplate);
  ini.writeString(kTemplates, QStringLiteral("MailTemplate"), mailTemplate);
  ini.writeBool(kTemplates, QStringLiteral("MailImages"), mailImages);
  ini.writeBool(kTemplates, QStringLiteral("MailAttach"), mailAttach);
  ini.writeString(kTemplates, QStringLiteral("NotifyTemplate"), notifyTemplate);
  ini.writeBool(kTemplates, QStringLiteral("NotifyImages"), notifyImages);
  ini.writeBool(kTemplates, QStringLiteral("NotifyAttach"), notifyAttach);
  ini.writeString(kTemplates, QStringLiteral("TextTemplate"), textTemplate);
  ini.writeString(kTemplates, QStringLiteral("RTFTemplate"), rtfTemplate);
  ini.writeString(kTemplates, QStringLiteral("HTMLTemplate"), htmlTemplate);
}

void ServerLocations::read(TIniMemo& ini) {
  const ServerLocations d;
  helpFile = ini.readString(kSettings, QStringLiteral("HelpFile"), d.helpFile);
  netFileDir = ini.readString(kSettings, QStringLiteral("NetFileDir"), d.netFileDir);
  // The log and the lookups use the same key names, Path and DBaseTables, and only the section
  // tells them apart.
  logPath = ini.readString(kLog, kPath, d.logPath);
  lookupsPath = ini.readString(kLookups, kPath, d.lookupsPath);
  logDBaseTables = ini.readBool(kLog, kDBaseTables, d.logDBaseTables);
  lookupsDBaseTables = ini.readBool(kLookups, kDBaseTables, d.lookupsDBaseTables);
}

void ServerLocations::write(TIniMemo& ini) const {
  // One step per section: a reader can meet the new [Settings] with the old [Log] between these
  // calls, but not half of one section's keys.
  ini.writeStrings(kSettings, {{QStringLiteral("HelpFile"), helpFile}, {QStringLiteral("NetFileDir"), netFileDir}});
  ini.writeStrings(kLog, {{kPath, logPath}, {kDBaseTables, boolText(logDBaseTables)}});
  ini.writeStrings(kLookups, {{kPath, lookupsPath}, {kDBaseTables, boolText(lookupsDBaseTables)}});
}

void DatabaseAdminInfo::read(TIniMemo& ini) {
  const DatabaseAdminInfo d;
  dailyBackup = ini.readBool(kAdmin, QStringLiteral("DailyBackup"), d.dailyBackup);
  haltOnError = ini.readBool(kAdmin, QStringLiteral("HaltOnError"), d.haltOnError);
  // A missing key and an empty value are different states here: "BackupPath=" gives an empty
  // string, no such key gives none. The reset also clears a path left from an earlier read.
  if (ini.valueExists(kAdmin, QStringLiteral("BackupPath")))
    backupPath = ini.readString(kAdmin, QStringLiteral("BackupPath"));
  else
    backupPath.reset();
  lastBackup = ini.readDate(kAdmin, kLastBackup, d.lastBackup);
  lastCompact = ini.readDate(kAdmin, kLastCompact, d.lastCompact);
  // The raw text is kept beside the parsed date because readDate gives 0 for text it cannot parse.
  // With "LastBackup=abc" the serial is 0 and the text still holds "abc".
  lastBackupText = ini.readString(kAdmin, kLastBackup).trimmed();
  lastCompactText = ini.readString(kAdmin, kLastCompact).trimmed();
}

// For example, DailyBackup | LastBackup is 1 + 8 = 9 and writes just those two keys. Fields
// outside the mask are not compared or reported, so a caller must name each field it changed.
void DatabaseAdminInfo::write(TIniMemo& ini, int fields) const {
  QList<QPair<QString, QString>> values;
  if (fields & DailyBackup) values.append({QStringLiteral("DailyBackup"), boolText(dailyBackup)});
  if (fields & HaltOnError) values.append({QStringLiteral("HaltOnError"), boolText(haltOnError)});
  // An unset path is stored as an empty value, so the next read gives an empty string and not
  // none.
  if (fields & BackupPath) values.append({QStringLiteral("BackupPath"), backupPath.value_or(QString())});
  if (fields & LastBackup) values.append({kLastBackup, os::daySerialText(lastBackup)});
  if (fields & LastCompact) values.append({kLastCompact, os::daySerialText(lastCompact)});
  // With no field chosen the file is not touched; writeStrings would otherwise lock and replace it
  // even for an empty list.
  if (!values.isEmpty()) ini.writeStrings(kAdmin, values);
}

void BackupReminderSetting::read(TIniMemo& registry) {
  // The default comes from a temporary record, so the current interval plays no part when the key
  // is missing or not a number.
  interval = registry.readInteger(kAdmin, QStringLiteral("Reminder"), BackupReminderSetting().interval);
}

void BackupReminderSetting::write(TIniMemo& registry) const {
  registry.writeString(kAdmin, QStringLiteral("Reminder"), QString::number(interval));
}

void DetailViewSettings::read(TIniMemo& registry) {
  const DetailViewSettings d;
  zoomScale = registry.readInteger(kDetailView, QStringLiteral("ZoomScale"), d.zoomScale);
  boldFont = registry.readBool(kDetailView, QStringLiteral("BoldFont"), d.boldFont);
  lastProb = registry.readInteger(kDetailView, QStringLiteral("LastProb"), d.lastProb);
}

void DetailViewSettings::write(TIniMemo& registry) const {
  QList<QPair<QString, QString>> values{{QStringLiteral("ZoomScale"), QString::number(zoomScale)},
                                        {QStringLiteral("BoldFont"), boolText(boldFont)}};
  // With 0 the key is left out, not cleared: an ID stored earlier stays in the settings and the
  // next read returns it.
  if (lastProb != 0) values.append({QStringLiteral("LastProb"), QString::number(lastProb)});
  registry.writeStrings(kDetailView, values);
}

}  // namespace kesta
