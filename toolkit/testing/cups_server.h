// A private CUPS scheduler for the printing tests, so they print for real
// and read back what reached the printer.
//
// cupsd runs in the foreground with everything in one folder: conf/ (its
// configuration and printers.conf), spool/, cache/, state/, tmp/, log/, bin/
// (its ServerBin), cups.sock (the only place it listens) and jobs/, where the
// queues AddQueue makes write each job's bytes to job-<id>.out. While the
// server lives, CUPS_SERVER in this process's environment names its socket,
// so lp, lpstat and Qt's CUPS plugin all talk to it.
//
// Qt does not cache the printers: every QPrinterInfo call asks the
// scheduler again, so a queue added after Qt's first look is seen. Qt
// reaches CUPS through libcups, though, which reads CUPS_SERVER once and
// then keeps the server name (per thread): without help a second server in
// the same test binary would stay invisible to Qt. Starting and stopping a
// CupsServer makes an already loaded libcups forget it (cupsSetServer(NULL)),
// so Qt sees the server alive now, as long as Qt's printing calls run on the
// thread that made it. Make and drop the server on that thread too: cupsd is
// told to end when the thread that started it does.
//
// Typical use:
//   if (!CupsServer::Installed()) GTEST_SKIP() << CupsServer::kMissing;
//   CupsServer cups(folder);             // folder: short, e.g. a QTemporaryDir
//   ASSERT_TRUE(cups.ok());              // a failed start also adds a failure with the log
//   ASSERT_TRUE(cups.AddQueue("TORVTEST"));
//   ... print to TORVTEST ...
//   ASSERT_TRUE(cups.WaitForJobs(1)) << cups.Log();
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace torv::testing {

// Runs `argv` (argv[0] searched on PATH) with stdin from /dev/null and
// returns its exit status, or -1 when it could not start or was killed;
// `output`, when given, gets what it wrote on stdout and stderr.
inline int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr) {
  if (output) output->clear();
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  // Close-on-exec, so a child another thread starts meanwhile never holds
  // the write end open and keeps us waiting for the end of the output.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  if (output) *output = std::move(text);
  if (err != 0) {
    if (output) *output = args[0] + ": " + std::strerror(err);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CupsServer {
 public:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  static constexpr const char* kMissing =
      "cupsd is not installed (/usr/sbin/cupsd); scripts/deps.sh installs cups-daemon and cups-client";

  // Whether this machine has a scheduler to start.
  static bool Installed() { return access(kCupsd, X_OK) == 0; }

  // Starts cupsd in `folder` (made if missing; keep it short, the socket
  // path must fit in ~107 bytes). ok() tells whether it came up within ~5 s.
  explicit CupsServer(const std::string& folder) : folder_(std::filesystem::absolute(folder).lexically_normal()) {
    if (const char* old = std::getenv("CUPS_SERVER")) savedServer_ = old;
    if (!Installed()) return;
    std::string why = Prepare();
    if (!why.empty()) {
      ADD_FAILURE() << "the test CUPS scheduler in " << folder_.string() << " cannot start: " << why;
    } else if (!(why = Start()).empty()) {
      // cupsd -f tells no one why it rejects its configuration; -t does.
      std::string check;
      const std::string conf = (folder_ / "conf").string();
      RunCommand({kCupsd, "-t", "-c", conf + "/cupsd.conf", "-s", conf + "/cups-files.conf"}, &check);
      ADD_FAILURE() << "the test CUPS scheduler in " << folder_.string() << " did not start: " << why
                    << "\n--- cupsd -t ---\n" << check << "\n--- cupsd log ---\n" << Log();
    }
  }

  ~CupsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!Reap(std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        Reap(std::chrono::seconds(5));
      }
    }
    if (envSet_) {
      if (savedServer_) {
        setenv("CUPS_SERVER", savedServer_->c_str(), 1);
      } else {
        unsetenv("CUPS_SERVER");
      }
      ForgetLibcupsServer();
    }
  }

  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  bool ok() const { return running_; }

  std::string socket() const { return (folder_ / "cups.sock").string(); }
  std::string folder() const { return folder_.string(); }
  std::string jobsFolder() const { return (folder_ / "jobs").string(); }

  // What cupsd wrote to its log: the first thing to show when a job never
  // comes or a queue cannot be made.
  std::string Log() const { return ReadFile(folder_ / "log" / "cupsd.log"); }

  // A raw queue (no PPD, no filters): each job's bytes go untouched to
  // <folder>/jobs/job-<id>.out.
  bool AddQueue(const std::string& name) {
    if (!running_) return false;
    std::string out;
    int rc = RunCommand({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "torvfile:" + jobsFolder()}, &out);
    if (rc != 0) ADD_FAILURE() << "lpadmin -p " << name << " failed (" << rc << "): " << out << "\n" << Log();
    return rc == 0;
  }

  // The finished job files, in job id order (a job being written is not
  // there yet: the backend renames it into place at the end).
  std::vector<std::string> Jobs() const {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "jobs", ec)) {
      std::string name = entry.path().filename().string();
      if (name.size() <= 8 || name.rfind("job-", 0) != 0 || !name.ends_with(".out")) continue;
      std::string digits = name.substr(4, name.size() - 8);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      found.emplace_back(std::stol(digits), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
  }

  // Until `count` job files exist and the scheduler has no job left that
  // is not completed; false when that takes longer than `timeoutMs`.
  bool WaitForJobs(size_t count, int timeoutMs = 10000) const {
    if (!running_) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (Jobs().size() >= count) {
        // lpstat -o lists only the jobs not yet completed.
        std::string pending;
        if (RunCommand({"/usr/bin/lpstat", "-o"}, &pending) == 0 && pending.empty()) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static bool WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
  }

  // libcups keeps the server it first read from CUPS_SERVER: when Qt (or
  // anything else here) has already loaded it, make it read the variable
  // again on its next connection.
  static void ForgetLibcupsServer() {
    void* libcups = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!libcups) return;
    if (auto setServer = reinterpret_cast<void (*)(const char*)>(dlsym(libcups, "cupsSetServer"))) setServer(nullptr);
    dlclose(libcups);
  }

  // Writes the configuration, the backend and the folders; the reason when
  // something cannot be made.
  std::string Prepare() {
    namespace fs = std::filesystem;
    if (socket().size() >= sizeof(sockaddr_un{}.sun_path))
      return "the socket path " + socket() + " is too long for a Unix socket; use a shorter folder";
    std::error_code ec;
    for (const char* sub : {"conf", "spool", "cache", "state", "tmp", "log", "bin/backend", "jobs"}) {
      fs::create_directories(folder_ / sub, ec);
      if (ec) return "cannot make " + (folder_ / sub).string() + ": " + ec.message();
    }
    // The backend writes here; when cupsd runs it as another user, it must
    // still be able to.
    fs::permissions(folder_ / "jobs", fs::perms::all, ec);
    fs::remove(socket(), ec);

    const fs::path conf = folder_ / "conf";
    const std::string f = folder_.string();
    if (!WriteFile(conf / "cupsd.conf",
                   "Listen " + socket() +
                       "\n"
                       "LogLevel warn\n"
                       "Browsing No\n"
                       "WebInterface No\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"))
      return "cannot write cupsd.conf";
    // The error log goes to cupsd's stderr, which Start sends to
    // log/cupsd.log.
    if (!WriteFile(conf / "cups-files.conf", "ServerRoot " + f + "/conf\nRequestRoot " + f + "/spool\nCacheDir " + f +
                                                 "/cache\nStateDir " + f + "/state\nTempDir " + f +
                                                 "/tmp\nServerBin " + f +
                                                 "/bin\nDataDir /usr/share/cups\n"
                                                 "ErrorLog stderr\nAccessLog " +
                                                 f + "/log/access_log\nPageLog " + f + "/log/page_log\n"))
      return "cannot write cups-files.conf";

    // The file: device writes nothing for a raw queue, so the queues use
    // this backend. Written under a temporary name and renamed, so a job
    // file is never seen half-written.
    const fs::path backend = folder_ / "bin" / "backend" / "torvfile";
    if (!WriteFile(backend,
                   "#!/bin/sh\n"
                   "# Writes each job's bytes to job-<id>.out in the folder the device URI names,\n"
                   "# readable by the tests whoever cupsd runs this as.\n"
                   "umask 022\n"
                   "if [ $# -eq 0 ]; then\n"
                   "  echo 'direct torvfile \"Unknown\" \"TORV test output\"'\n"
                   "  exit 0\n"
                   "fi\n"
                   "dir=\"${DEVICE_URI#torvfile:}\"\n"
                   "tmp=\"$dir/.job-$1.part\"\n"
                   "if [ -n \"$6\" ]; then\n"
                   "  /bin/cat \"$6\" > \"$tmp\" || exit 1\n"
                   "else\n"
                   "  /bin/cat > \"$tmp\" || exit 1\n"
                   "fi\n"
                   "/bin/mv -f \"$tmp\" \"$dir/job-$1.out\" || exit 1\n"
                   "exit 0\n"))
      return "cannot write the backend";
    // cupsd runs a backend owned by root and not readable by others as
    // root, any other as an unprivileged user.
    chmod(backend.c_str(), geteuid() == 0 ? 0700 : 0755);

    for (const char* sub : {"filter", "daemon"}) {
      fs::path link = folder_ / "bin" / sub;
      fs::path target = fs::path("/usr/lib/cups") / sub;
      fs::remove_all(link, ec);
      if (fs::is_directory(target)) {
        fs::create_directory_symlink(target, link, ec);
      } else {
        fs::create_directory(link, ec);  // cups-filters missing: raw queues need no filter
      }
      if (ec) return "cannot make " + link.string() + ": " + ec.message();
    }
    return {};
  }

  // Starts cupsd and waits for its socket to take a connection; the reason
  // when it does not.
  std::string Start() {
    const std::string conf = (folder_ / "conf").string();
    const std::string log = (folder_ / "log" / "cupsd.log").string();
    std::vector<std::string> args;
    // A test binary killed by its watchdog should not leave a scheduler
    // behind: setpriv has the kernel stop cupsd when this thread ends.
    if (access("/usr/bin/setpriv", X_OK) == 0) args = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"};
    args.insert(args.end(), {kCupsd, "-f", "-c", conf + "/cupsd.conf", "-s", conf + "/cups-files.conf"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      pid_ = 0;
      return std::string("cannot start cupsd: ") + std::strerror(err);
    }

    setenv("CUPS_SERVER", socket().c_str(), 1);
    envSet_ = true;
    ForgetLibcupsServer();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return "cupsd ended at start (" + Describe(status) + ")";
      }
      if (Accepts()) {
        running_ = true;
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "its socket " + socket() + " took no connection within 5 s";
  }

  static std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
  }

  bool Accepts() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket();
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  // Waits up to `limit` for cupsd to end.
  bool Reap(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        pid_ = 0;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::filesystem::path folder_;
  std::optional<std::string> savedServer_;
  pid_t pid_ = 0;
  bool running_ = false;
  bool envSet_ = false;
};

}  // namespace torv::testing
