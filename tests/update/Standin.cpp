// A stand-in for a program the updater starts: it appends one line to
// $KESTA_STANDIN_LOG/<its file name>.log with its working directory and its
// arguments, separated by tabs, and ends.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString dir = qEnvironmentVariable("KESTA_STANDIN_LOG");
  if (dir.isEmpty()) return 0;
  QFile log(dir + "/" + QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + ".log");
  if (!log.open(QIODevice::Append)) return 1;
  QStringList fields{QDir::currentPath()};
  fields += app.arguments().mid(1);
  log.write((fields.join('\t') + "\n").toUtf8());
  return 0;
}
