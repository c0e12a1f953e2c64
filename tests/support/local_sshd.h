#pragma once
// A real repository host for the transfer tests: a private sshd on 127.0.0.1 that accepts one
// key, reached as "repohost" through a client configuration of its own. Every session starts in
// remote_home, which stands for the host user's home directory, so paths relative to home land
// there. `legacy` gives an scp that speaks the older protocol (remote paths through the remote
// shell) in place of SFTP; its ssh is the real one. Uploads can be cut mid-way. Programs are named by their paths: the
// stand-ins of other tests may come first on PATH.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

class LocalSshd {
 public:
  // dir: a new directory for the keys, the configurations and the host's home (no blanks).
  explicit LocalSshd(const std::string& dir) : dir_(dir), remote_home(dir + "/host-home") {
    mkdir(dir_.c_str(), 0700);
    mkdir(remote_home.c_str(), 0700);
    ok_ = run("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_key") &&
          run("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/id") &&
          run("cp " + dir_ + "/id.pub " + dir_ + "/authorized_keys");
    port_ = free_port();
    write(dir_ + "/remote-shell",
          "#!/bin/sh\ncd " + remote_home + " || exit 1\nHOME=" + remote_home + "; export HOME\n"
          "case \"$SSH_ORIGINAL_COMMAND\" in\n"
          "  *sftp-server) exec /usr/lib/openssh/sftp-server -d " + remote_home + ";;\n"
          "  'tar zxf '*) [ -f " + dir_ + "/cut ] && { head -c 64 >/dev/null; exit 255; };;\n"
          "esac\nexec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n", 0755);
    write(dir_ + "/sshd.cfg",
          "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + dir_ +
              "/host_key\nPidFile none\nAuthorizedKeysFile " + dir_ +
              "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
              "Subsystem sftp /usr/lib/openssh/sftp-server\nForceCommand " + dir_ +
              "/remote-shell\n", 0644);
    const char* user = getenv("USER");
    std::string name = user && *user ? user : (geteuid() == 0 ? "root" : "");
    write(dir_ + "/client.cfg",
          "Host repohost\n  HostName 127.0.0.1\n  Port " + std::to_string(port_) +
              (name.empty() ? "" : "\n  User " + name) + "\n  IdentityFile " + dir_ +
              "/id\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
              "  StrictHostKeyChecking no\n  BatchMode yes\n  LogLevel ERROR\n", 0644);
    // The older protocol through a command named scp, so that its ssh is found beside it.
    mkdir((dir_ + "/legacy").c_str(), 0755);
    write(dir_ + "/legacy/scp", "#!/bin/sh\nexec /usr/bin/scp -O \"$@\"\n", 0755);
    write(dir_ + "/legacy/ssh", "#!/bin/sh\nexec /usr/bin/ssh \"$@\"\n", 0755);
    if (geteuid() == 0) mkdir("/run/sshd", 0755);   // sshd's own empty directory, as root
    ok_ = ok_ && start();
  }
  ~LocalSshd() { stop(); }

  bool ok() const { return ok_; }
  // The scp command that reaches the host, for the scp_cmd option.
  std::string scp(bool legacy = false) const {
    return (legacy ? dir_ + "/legacy/scp" : std::string("/usr/bin/scp")) + " -F " + dir_ + "/client.cfg";
  }
  std::string log() const {
    std::ifstream f(dir_ + "/sshd.log");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // While set, an upload (an unpacking tar) is cut after its first bytes, as a connection
  // lost mid-way: ssh ends with status 255 and the host keeps what it had.
  void cut_uploads(bool on) {
    if (on) write(dir_ + "/cut", "", 0644);
    else unlink((dir_ + "/cut").c_str());
  }
  // The host goes away (the connection fails) and comes back.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool start() {
    if (pid_ > 0) return true;
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir_ + "/sshd.cfg").c_str(),
            "-E", (dir_ + "/sshd.log").c_str(), (char*)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100; i++) {
      if (run("/usr/bin/ssh -F " + dir_ + "/client.cfg repohost true")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  const std::string dir_;
  const std::string remote_home;

 private:
  static bool run(const std::string& cmd) {
    return system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
  }
  static void write(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  static int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0)
      port = ntohs(a.sin_port);
    close(fd);
    return port;
  }
  pid_t pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
};
