/*
 * Tests the throwaway print scheduler that CupsServer starts in a folder of its own. The tests
 * check that Qt's native printing reaches it as a PDF job file, that raw jobs sent with lp come
 * back byte for byte in job-id order, that Qt sees queues and servers as they appear, and that
 * CUPS_SERVER points at its socket only while the server lives. Each test skips when the scheduler
 * is missing, builds one CupsServer (or two in turn) in the fixture's temporary folder, adds a
 * queue, prints, and waits for the job files before reading them. Command-line tools run through
 * RunCommand, whose exit code must be 0.
 */
#include "toolkit/testing/cups_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace torv::testing {
namespace {

using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The whole file as bytes: binary mode keeps NUL, \r and \f as they were written, which the
// byte-for-byte test needs. A file that cannot be opened gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own folder and scheduler; QTemporaryDir's folders are
// short enough for the socket path.
class CupsServerTest : public ::testing::Test {
 protected:
  // Every test is skipped, not failed, on a machine without the scheduler. The temporary folder
  // must exist before a server is started in it.
  void SetUp() override {
    if (!CupsServer::Installed()) GTEST_SKIP() << CupsServer::kMissing;
    ASSERT_TRUE(dir_.isValid());
  }

  std::string Folder() const { return dir_.path().toStdString(); }

  // QTemporaryDir removes the folder and its contents when the fixture is destroyed. That happens
  // after each test's CupsServer, a local of the test body, has already stopped.
  QTemporaryDir dir_;
};

TEST_F(CupsServerTest, QtPrintsATwoPagePdfThatReachesTheJobFile) {
  CupsServer cups(Folder());
  ASSERT_TRUE(cups.ok());
  ASSERT_TRUE(cups.AddQueue("TORVTEST"));
  // The queue must show up to Qt before a QPrinter can be pointed at it by name.
  ASSERT_THAT(QPrinterInfo::availablePrinterNames(), Contains(QString("TORVTEST")));

  {
    QPrinter printer;
    printer.setPrinterName("TORVTEST");
    ASSERT_TRUE(printer.isValid());
    // NativeFormat means Qt hands the pages to the print system instead of writing a PDF file
    // itself, so the job file proves the whole path through the scheduler.
    ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
    QPainter painter;
    ASSERT_TRUE(painter.begin(&printer));
    painter.drawText(100, 100, "Studio legale - pagina 1");
    // The newPage between the two drawText calls is what makes the job two pages, which pdfinfo
    // checks below.
    ASSERT_TRUE(printer.newPage());
    painter.drawText(100, 100, "Studio legale - pagina 2");
    ASSERT_TRUE(painter.end());
  }

  // The job file appears only once the scheduler has processed the job, so the test waits for one
  // job. On a timeout the scheduler's log goes into the failure message.
  ASSERT_TRUE(cups.WaitForJobs(1)) << cups.Log();
  std::vector<std::string> jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_THAT(jobs[0], EndsWith("/jobs/job-1.out"));
  EXPECT_THAT(Contents(jobs[0]), StartsWith("%PDF-"));
  std::string info;
  // pdfinfo reports the page count. The regex allows any number of spaces after "Pages:".
  ASSERT_EQ(RunCommand({"pdfinfo", jobs[0]}, &info), 0) << info;
  EXPECT_THAT(info, ContainsRegex("Pages: *2\n"));
}

TEST_F(CupsServerTest, JobsComeBackByteForByteInJobIdOrder) {
  CupsServer cups(Folder());
  ASSERT_TRUE(cups.ok());
  ASSERT_TRUE(cups.AddQueue("TORVTEST"));
  // Bytes no filter would leave alone: a NUL, a form feed, Latin-1.
  const std::string first("prima\0riga\f\xe8\r\n", 15);
  // 3000 bytes of one value, a job much longer than the first.
  const std::string second(3000, '\xff');
  const std::string input = Folder() + "/input";
  for (const std::string* bytes : {&first, &second}) {
    // Both jobs reuse one input file, truncated and rewritten. Each lp call runs to completion
    // before the file is rewritten for the next job.
    std::ofstream(input, std::ios::binary | std::ios::trunc) << *bytes;
    std::string out;
    ASSERT_EQ(RunCommand({"/usr/bin/lp", "-d", "TORVTEST", input}, &out), 0) << out;
  }

  ASSERT_TRUE(cups.WaitForJobs(2)) << cups.Log();
  std::vector<std::string> jobs = cups.Jobs();
  // Job files are named by job id, so the first lp call's bytes must be in job-1.out and the
  // second's in job-2.out.
  ASSERT_THAT(jobs, ElementsAre(cups.jobsFolder() + "/job-1.out", cups.jobsFolder() + "/job-2.out"));
  EXPECT_EQ(Contents(jobs[0]), first);
  EXPECT_EQ(Contents(jobs[1]), second);
}

// libcups keeps the first server it reads; Qt asks libcups afresh for the
// printers at every call. So Qt sees a queue added after its first look,
// and, because the fixture makes libcups forget its server, the queues of a
// later server in the same test binary instead of the stopped one's.
TEST_F(CupsServerTest, QtSeesLaterQueuesAndLaterServers) {
  {
    // Each server gets its own subfolder. The first is destroyed at the end of this block, before
    // the second starts.
    CupsServer cups(Folder() + "/a");
    ASSERT_TRUE(cups.ok());
    // Checking before the queue is added means the later Contains proves that Qt saw a queue added
    // after its first look.
    ASSERT_THAT(QPrinterInfo::availablePrinterNames(), Not(Contains(QString("FIRST"))));
    ASSERT_TRUE(cups.AddQueue("FIRST"));
    EXPECT_THAT(QPrinterInfo::availablePrinterNames(), Contains(QString("FIRST")));
  }
  CupsServer cups(Folder() + "/b");
  ASSERT_TRUE(cups.ok());
  ASSERT_TRUE(cups.AddQueue("SECOND"));
  QStringList printers = QPrinterInfo::availablePrinterNames();
  EXPECT_THAT(printers, Contains(QString("SECOND")));
  // FIRST belonged to the stopped server. Seeing it here would mean libcups was still reading the
  // first server.
  EXPECT_THAT(printers, Not(Contains(QString("FIRST"))));
}

TEST_F(CupsServerTest, SetsCupsServerWhileItLivesAndRestoresIt) {
  const char* before = std::getenv("CUPS_SERVER");
  const std::string saved = before ? before : "";
  // The caller's value is saved, then replaced by a socket path that leads nowhere, so a restored
  // value can be told apart from the server's.
  setenv("CUPS_SERVER", "/nowhere/cups.sock", 1);
  {
    CupsServer cups(Folder());
    ASSERT_TRUE(cups.ok());
    // The socket lives inside the server's folder, which is why the folder's length is limited.
    EXPECT_EQ(cups.socket(), Folder() + "/cups.sock");
    ASSERT_NE(std::getenv("CUPS_SERVER"), nullptr);
    EXPECT_EQ(std::string(std::getenv("CUPS_SERVER")), cups.socket());
    std::string out;
    // lpstat finds the scheduler only through CUPS_SERVER, so its answer proves the variable
    // points at the live socket.
    EXPECT_EQ(RunCommand({"/usr/bin/lpstat", "-r"}, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr("scheduler is running"));
  }
  ASSERT_NE(std::getenv("CUPS_SERVER"), nullptr);
  EXPECT_EQ(std::string(std::getenv("CUPS_SERVER")), "/nowhere/cups.sock");

  // In the second case there is no CUPS_SERVER beforehand, and the destructor must leave it unset
  // rather than keep the socket path.
  unsetenv("CUPS_SERVER");
  {
    CupsServer cups(Folder());
    ASSERT_TRUE(cups.ok());
  }
  EXPECT_EQ(std::getenv("CUPS_SERVER"), nullptr);
  // Puts back the value the test found. When there was none, the variable has already been unset
  // above.
  if (before) setenv("CUPS_SERVER", saved.c_str(), 1);
}

TEST_F(CupsServerTest, AFolderTooLongForTheSocketFailsLoudly) {
  // A 120-character folder plus the socket's name is longer than a Unix socket path may be.
  // Constructing the server must record a non-fatal failure with this message.
  EXPECT_NONFATAL_FAILURE(CupsServer{std::string(120, 'x')}, "too long for a Unix socket");
}

}  // namespace
}  // namespace torv::testing
