// The remote route over a real OpenSSH server started on 127.0.0.1 with a
// throwaway host key and user key: the relay runs the assistant through
// ssh and the file reads as the local one does. Skipped, with the reason,
// only where sshd cannot be started.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qvt_Database.h"
#include "qvt_File.h"
#include "qvt_FileException.h"
#include "qvt_FileRepr.h"
#include "qvt_RemoteTestSupport.h"
#include "qvt_ToolSampleDatabase.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qvt_test {
namespace {

// With port 0: a port free now on 127.0.0.1 (0 if none). Else: 1 when
// something listens on port, 0 when not.
int Probe(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t size = sizeof a;
  int answer = 0;
  if (port != 0) {
    answer = ::connect(s, reinterpret_cast<sockaddr*>(&a), size) == 0 ? 1 : 0;
  } else if (::bind(s, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
             ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    answer = ntohs(a.sin_port);
  }
  ::close(s);
  return answer;
}

TEST(RemoteRoute, ReadsPlainAndCompressedDatabasesAndCarriesTheRelaysAndTheAssistantsReasons) {
  const char* sshd = "/usr/sbin/sshd";
  if (!std::filesystem::exists(sshd)) GTEST_SKIP() << "openssh-server is not installed (make deps)";
  std::error_code error;
  std::filesystem::create_directories("/run/sshd", error);
  if (!std::filesystem::is_directory("/run/sshd")) GTEST_SKIP() << "/run/sshd is missing and cannot be made";
  RemoteEnvironment env(4, 0);
  ScratchDir dir;
  const std::string d = dir.Path();
  for (const char* key : {"host_key", "id"})
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + d + "/" + key).c_str()), 0);
  std::filesystem::copy_file(d + "/id.pub", d + "/authorized_keys");
  const int port = Probe(0);
  std::ofstream(d + "/sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << d
                                    << "/host_key\nAuthorizedKeysFile " << d << "/authorized_keys\nPidFile "
                                    << d
                                    << "/sshd.pid\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                    << "SetEnv QVT_ASSISTANT_CONFIG=" << env.ConfigDir() << "\n";
  const std::string config = d + "/sshd_config";
  ChildProcess server([sshd, config] {
    ::execl(sshd, sshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  for (int i = 0; i < 200 && !Probe(port); ++i) ::usleep(50000);
  if (!Probe(port)) GTEST_SKIP() << "sshd did not start: " << server.Wait(1000).err;
  const std::vector<unsigned char> key = ReadAll(d + "/host_key.pub");
  std::ofstream(d + "/known_hosts") << "[127.0.0.1]:" << port << " " << std::string(key.begin(), key.end());
  std::ofstream(d + "/ssh_config") << "Host *\n  User " << ::getpwuid(::getuid())->pw_name
                                   << "\n  IdentityFile " << d
                                   << "/id\n  IdentitiesOnly yes\n  UserKnownHostsFile " << d
                                   << "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                                   << "  StrictHostKeyChecking yes\n";
  const ScopedEnv sshConfig("TQNFEL_SSH_CONFIG", (d + "/ssh_config").c_str());
  const std::string assistant =
      std::string(std::getenv("QVT_TEST_BINARY_DIR")) + "/bin/qvtT_FileAssistant.exe";
  const ScopedEnv remoteAssistant("TQNFEL_REMOTE_ASSISTANT", assistant.c_str());
  const auto url = [](const std::string& path, int at) {
    return "ssh://127.0.0.1:" + std::to_string(at) + path;
  };

  for (bool compressed : {false, true}) {
    const std::string path = dir.File(compressed ? "c.odb" : "p.odb");
    WriteSampleDatabase(path, compressed);
    // The scratch-folder form of the name, where the file lies in /tmp.
    const std::string name =
        compressed && path.rfind("/tmp/", 0) == 0 ? "/SCRATCHDIR_RHOST" + path.substr(4) : path;
    qvt_File local = qvt_File::Open(path, 0, true);
    qvt_File remote = qvt_File::Open(url(name, port), "");
    std::vector<char> a(static_cast<std::size_t>(local.Repr()->Length()) + 10), b(a.size());
    const int n = local.Repr()->Read(a.data(), static_cast<int>(a.size()));
    ASSERT_EQ(remote.Repr()->Read(b.data(), static_cast<int>(b.size())), n);
    EXPECT_EQ(a, b);
  }
  const std::string path = dir.File("p.odb");
  env.Configure("secret", "s3cret");
  const std::string connect = "*** ERROR: Can't connect to remote file:\n";
  QVT_EXPECT_THROW_TEXT(qvt_File::Open(url(path, port), "guess"), qvt_FileConnectExc,
                        connect + url(path, port) + ", reason:\nassistant, access denied: wrong password");
  const int closed = Probe(0);
  QVT_EXPECT_THROW_TEXT(qvt_File::Open(url(path, closed), "s3cret"), qvt_FileConnectExc,
                        connect + url(path, closed) +
                            ", reason:\ntqnfel, ssh could not reach 127.0.0.1 on port " +
                            std::to_string(closed));
  // The password argument is sent even when the URL carries another.
  const std::string withPassword = "ssh://me:guess@127.0.0.1:" + std::to_string(port) + path;
  EXPECT_GT(qvt_File::Open(withPassword, "s3cret").Repr()->Length(), 0);
}

}  // namespace
}  // namespace qvt_test
