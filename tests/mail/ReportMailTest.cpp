// The report mail without a window: image tags read across lines and
// removed, the report file's name, which images may travel, the files, body
// and subject of a mail, and the message a real SMTP server receives.

#include "MailTestSupport.h"

#include "client/data/MailCompose.h"
#include "client/data/PrintDetail.h"
#include "client/data/ReportMail.h"
#include "platform/mail/MailSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kesta;
using namespace kesta::client;
using namespace kesta::test;

namespace {

// A real 1x1 GIF.
const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// Tags are found in upper or lower case, with double, single or no quotes. A tag split over two
// lines is joined first, so the second case leaves the single line "x". A line holding nothing but
// tags stays as an empty line, and a tag never closed still yields its reference and is removed to
// the end.
TEST(ReportMailTest, ImageTagsAcrossLines) {
  const struct {
    QStringList lines;
    QStringList references;
    QStringList withoutTags;
  } cases[] = {
      {{"<p>a<IMG src=\"a.gif\">b</p>"}, {"a.gif"}, {"<p>ab</p>"}},
      {{"<img alt=\"Logo\"", "src=\"logo.png\">x"}, {"logo.png"}, {"x"}},
      {{"<img src='q.png'><img src=r.png>", "plain"}, {"q.png", "r.png"}, {"", "plain"}},
      {{"<b>", "no images"}, {}, {"<b>", "no images"}},
      {{"<img src=\"open.gif\""}, {"open.gif"}, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imageReferences(c.lines), c.references) << c.lines.join('|').toStdString();
    EXPECT_EQ(removeImageTags(c.lines), c.withoutTags) << c.lines.join('|').toStdString();
  }
  // The line break inside a tag turns into one blank, which keeps the tag name and its attribute
  // apart. Breaks outside tags stay.
  EXPECT_EQ(logicalLines({"<a", "href=x>", "y"}), QStringList({"<a href=x>", "y"}));
}

// For work requests the name is "Req" plus at most the first five characters of the key, so
// 1234567 gives Req12345 and 42 gives Req42, or "ReqList" without a key. Otherwise the key itself
// is used, or the table name recased when the key is empty. Dots, slashes, backslashes and blanks
// become underscores, so "../../x" turns into six underscores and an x and can't lead to another
// directory.
TEST(ReportMailTest, ReportFileNames) {
  const struct {
    bool workRequests;
    const char* table;
    const char* key;
    const char* base;
  } cases[] = {
      {true, "Log", "1234567", "Req12345"},
      {true, "Log", "42", "Req42"},
      {true, "Log", "", "ReqList"},
      {false, "PEOPLE", "", "People"},
      {false, "Status", "Open", "Open"},
      {false, "Status", "../../x", "______x"},
      {false, "Status", "a/b\\c d", "a_b_c_d"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reportMailBaseName(c.workRequests, c.table, c.key), QString(c.base)) << c.key;
}

// Every test gets a fresh tree with a template directory, a separate temp root and a GIF outside
// the templates. QTemporaryDir deletes it all when the fixture is destroyed.
class ReportMailFiles : public ::testing::Test {
 protected:
  QTemporaryDir root;
  QString templates, temp;
  void SetUp() override {
    templates = root.filePath("server/Template/Print");
    temp = root.filePath("tmp");
    // mkpath also creates the parents, among them the server directory that outside.gif is written
    // to below.
    ASSERT_TRUE(QDir().mkpath(templates + "/img"));
    ASSERT_TRUE(QDir().mkpath(temp));
    writeFile(templates + "/logo.gif", kGif);
    writeFile(templates + "/img/dot.gif", kGif);
    writeFile(templates + "/notes.txt", "text");
    writeFile(root.filePath("server/outside.gif"), kGif);
    // The link lies inside the template directory but its target doesn't, so judging by the link's
    // own path would let the outside image in.
    QFile::link(root.filePath("server/outside.gif"), templates + "/link.gif");
    // Only logo.gif, named twice, and img/dot.gif, in a tag broken across lines, qualify. The
    // others are a path upwards, a link leading out, a text file, an absolute path and a missing
    // file.
    writeFile(templates + "/Mail.htm",
              "<html><body><img src=\"logo.gif\"><p>%ID%</p>\n<img\nsrc=\"img/dot.gif\"><img src=\"logo.gif\">\n"
              "<img src=\"../outside.gif\"><img src=\"link.gif\"><img src=\"notes.txt\">"
              "<img src=\"/etc/hostname\"><img src=\"missing.gif\"></body></html>\n");
  }
  // Gives the settings the tests share. A test changes single fields on the returned copy before
  // preparing the mail.
  ReportMailInput input(const QStringList& lines) const {
    ReportMailInput in;
    in.tableName = "Log";
    in.keyText = "1234567";
    in.templateFile = templates + "/Mail.htm";
    in.templateDir = templates;
    in.format = TemplateFormat::Html;
    in.lines = lines;
    in.title = "1234567  Printer jams";
    in.tempRoot = temp;
    return in;
  }
};

// Only the template's own images inside the template directory travel,
// each once; the report file comes first; images the inserted values name
// add nothing; the mail's own directory goes when discarded.
TEST_F(ReportMailFiles, ImagesOnlyFromTheTemplateDirectory) {
  const QStringList rendered = {"<html><body><img src=\"logo.gif\"><p>1234567</p><img", "src=\"img/dot.gif\">",
                                "<img src=\"../outside.gif\"><img src=\"/etc/hostname\"></body></html>"};
  const ReportMail mail = prepareReportMail(input(rendered));
  // One report and two images: the second mention of logo.gif adds no entry. dot.gif comes before
  // logo.gif although the template names it later.
  ASSERT_EQ(mail.files.size(), 3);
  EXPECT_EQ(QFileInfo(mail.files[0]).fileName(), QString("Req12345.htm"));
  EXPECT_EQ(QFileInfo(mail.files[0]).absolutePath(), QFileInfo(mail.dir).absoluteFilePath());
  EXPECT_TRUE(mail.dir.startsWith(temp + "/"));
  EXPECT_EQ(mail.files[1], QFileInfo(templates + "/img/dot.gif").canonicalFilePath());
  EXPECT_EQ(mail.files[2], QFileInfo(templates + "/logo.gif").canonicalFilePath());
  // Refusing an image only keeps its file out of the list; the tag stays in the report text.
  EXPECT_TRUE(readFile(mail.files[0]).contains("<img src=\"../outside.gif\">"));
  EXPECT_EQ(mail.body, QString());
  EXPECT_EQ(mail.subject, QString("1234567  Printer jams"));
  discardReportMail(mail);
  EXPECT_FALSE(QFileInfo::exists(mail.dir));
  // The images are listed at their original place in the template directory, so discarding must
  // remove the mail's own directory and not the listed files.
  EXPECT_TRUE(QFileInfo::exists(templates + "/logo.gif"));
  EXPECT_EQ(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(ReportMailFiles, WithoutImagesTheReportHasNoImageTags) {
  ReportMailInput in = input({"<p><img src=\"logo.gif\">x</p>", "<img", "src=\"a.gif\">y"});
  in.images = false;
  in.attach = true;
  const ReportMail mail = prepareReportMail(in);
  ASSERT_EQ(mail.files.size(), 1);
  EXPECT_FALSE(readFile(mail.files[0]).toLower().contains("<img"));
  // With attach set the body is a single blank, whereas the test above, without attach, gets an
  // empty one.
  EXPECT_EQ(mail.body, QString(" "));
  discardReportMail(mail);
}

TEST_F(ReportMailFiles, NotificationSubjectAndRecipients) {
  ReportMailInput in = input({"x"});
  in.notification = true;
  in.notifySubject = "Changed: ";
  in.addTitle = true;
  // Recipients come one per line with either kind of line ending, and the empty lines at the end
  // add none.
  in.recipients = "bob@example.com\r\ncarol@example.com\n\n";
  in.format = TemplateFormat::Text;
  // The fixture writes no Default.txt, so a text report has to get by without its template file.
  // The format decides the .txt ending.
  in.templateFile = templates + "/Default.txt";
  const ReportMail mail = prepareReportMail(in);
  EXPECT_EQ(mail.subject, QString("Changed: 1234567  Printer jams"));
  EXPECT_EQ(mail.recipients, QStringList({"bob@example.com", "carol@example.com"}));
  EXPECT_TRUE(mail.files[0].endsWith("/Req12345.txt"));
  discardReportMail(mail);
}

// The report with its images arrives as an HTML mail whose image tags
// point at inline parts; forced attachment makes it an attachment.
TEST_F(ReportMailFiles, ArrivesAsHtmlWithInlineImagesOrAsAttachment) {
  TestSmtpServer server;
  ASSERT_TRUE(server.started()) << server.startError().toStdString();
  MailSetup setup;
  setup.mailType = MailInfoType::Smtp;
  setup.smtpServer = server.server();
  setup.senderAddress = "kesta@example.com";
  setup.credentialsFile = root.filePath("none.ini");
  const QStringList rendered = {"<html><body><img src=\"logo.gif\"><p>Printer jams</p></body></html>"};

  ReportMail mail = prepareReportMail(input(rendered));
  MailContent c;
  c.to = "bob@example.com";
  c.subject = mail.subject;
  c.body = mail.body;
  c.files = mail.files;
  c.inlineImages = mail.images;
  // Sending has to come before discarding, since the report file lies in the directory that
  // discardReportMail removes.
  sendMailNow(c, setup, false);
  discardReportMail(mail);
  ASSERT_EQ(server.mails().size(), 1);
  ParsedMail p = parseMail(server.mails()[0].raw);
  EXPECT_EQ(p.subject, QString("1234567  Printer jams"));
  EXPECT_TRUE(p.topType.startsWith("multipart/related")) << p.topType.constData();
  // The parts are the HTML and logo.gif. The template also names img/dot.gif, but this rendered
  // report doesn't, and it isn't sent.
  ASSERT_EQ(p.parts.size(), 2);
  EXPECT_EQ(p.parts[0].contentType, QByteArray("text/html"));
  EXPECT_TRUE(p.parts[0].data.contains("Printer jams"));
  ASSERT_FALSE(p.parts[1].contentId.isEmpty());
  // The src in the sent HTML was rewritten from logo.gif to the content id of the image part.
  EXPECT_TRUE(p.parts[0].data.contains("cid:" + p.parts[1].contentId.toUtf8())) << p.parts[0].data.constData();
  EXPECT_EQ(p.parts[1].data, kGif);

  ReportMailInput in = input(rendered);
  in.attach = true;
  in.images = false;
  mail = prepareReportMail(in);
  // Recipient and subject carry over from the first mail. No attach flag is handed over here, so
  // the change reaches sendMailNow through the body, files and images alone.
  c.body = mail.body;
  c.files = mail.files;
  c.inlineImages = mail.images;
  sendMailNow(c, setup, false);
  discardReportMail(mail);
  ASSERT_EQ(server.mails().size(), 2);
  p = parseMail(server.mails()[1].raw);
  ASSERT_EQ(p.parts.size(), 2);
  // Part 0 is now the body, and the report follows as a named attachment without image tags.
  EXPECT_EQ(p.parts[1].fileName, QString("Req12345.htm"));
  EXPECT_FALSE(p.parts[1].data.toLower().contains("<img"));
}

}  // namespace
