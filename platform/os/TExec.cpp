/*
 * Runs a program through the launcher and turns the outcome into result codes and a message.
 * execute clears the previous results first, then sets either instance_ alone or the failure codes
 * with the text from messageForCode.
 */
#include "platform/os/TExec.h"

#include <QProcess>

namespace kesta::os {

QString TExec::messageForCode(int code) {
  switch (code) {
    case 0: return QStringLiteral("Out Of Memory");
    case 3: return QStringLiteral("Path Not Found");
    case 5: return QStringLiteral("Sharing Violation");
    case 6: return QStringLiteral("Library/Segment Error");
    case 8: return QStringLiteral("Out of Memory");
    case 10:
    case 15: return QStringLiteral("Incorrect Windows Version");
    case 11: return QStringLiteral("Invalid File");
    case 12:
    case 13: return QStringLiteral("Incorrect DOS Version");
    case 14: return QStringLiteral("No Association for File Type");
    case 16: return QStringLiteral("Program Already Running");
    case 19: return QStringLiteral("File is Compressed");
    case 20: return QStringLiteral("Invalid DLL");
    case 21: return QStringLiteral("Program Requires 32-bit Extensions");
    default: return QStringLiteral("File Not Found");
  }
}

void TExec::execute() {
  message_.clear();
  returncode_ = reasoncode_ = instance_ = 0;
  const LaunchResult r =
      launcher().startProgram(ProgName, QProcess::splitCommand(ProgParams), WorkingDirectory, Show);
  // Makes 32 the one border between failure and success: a success below it is raised to 32, and a
  // failure reported as 32 or more becomes 2. A failed start with code 40 thus gives "File Not
  // Found".
  const int result = r.ok ? (r.code >= 32 ? r.code : 32) : (r.code >= 32 ? 2 : r.code);
  if (result >= 32) {
    instance_ = uint16_t(result);
    return;
  }
  returncode_ = 1;
  reasoncode_ = uint16_t(result);
  message_ = messageForCode(result);
}

}  // namespace kesta::os
