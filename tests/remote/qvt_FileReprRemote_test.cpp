// The remote file reads as the local file does, and each way the assistant can fail or lie ends in
// the file exception with its reason, also through the relay and a real sshd where one can start.
#include "qvt_FileReprRemote.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "qvt_Database.h"
#include "qvt_File.h"
#include "qvt_FileCache.h"
#include "qvt_FileException.h"
#include "qvt_FileRepr.h"
#include "qvt_ReaderSemaphoreProxy.h"
#include "qvt_RemoteTestSupport.h"
#include "qvt_ToolSampleDatabase.h"
#include "uti_Spawn.h"
#include "utl_BinStream.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qvt_test {
namespace {

// The page cache; its destructor leaves the keys absent again.
constexpr std::int64_t kMiB = 0x100000;
const std::string kConnect = "*** ERROR: Can't connect to remote file:\n";

class FileCache : public ::testing::Test {
 protected:
  ~FileCache() override { ResetPageCache("", ""); }
  ScratchDir m_Dir;
};

TEST_F(FileCache, SizesFollowTheKeysAndTheFreeSpace) {
  constexpr std::uint64_t k10GiB = 10ull << 30;
  const struct {
    const char* pageKiB;  // "" for an absent key
    const char* limitMiB;
    std::uint64_t freeSpace;
    std::int32_t pageSize;
    std::int64_t pageLimit;
  } cases[] = {{"", "", k10GiB, 0x100000, 8192},       {"0", "", k10GiB, 1024, 8388608},
               {"-5", "", k10GiB, 1024, 8388608},      {"70000", "", k10GiB, 2 * 0x100000, 4096},
               {"64", "", k10GiB, 65536, 131072},      {"", "100", k10GiB, 0x100000, 100},
               {"", "100000", k10GiB, 0x100000, 8192}, {"", "", 1000, 0x100000, 0}};
  for (const auto& c : cases) {
    ResetPageCache(c.pageKiB, c.limitMiB);
    const qvt_FileCache::Sizes sizes = qvt_FileCache::ComputeSizes(c.freeSpace);
    EXPECT_EQ(std::make_pair(sizes.pageSize, sizes.pageLimit), std::make_pair(c.pageSize, c.pageLimit))
        << "page " << c.pageKiB << ", limit " << c.limitMiB;
  }
}

TEST_F(FileCache, ExhaustedUntilAPageIsReleasedThenReusesItsSlot) {
  ResetPageCache("1024", "2");  // two pages of 1 MiB
  qvt_FileCache cache(m_Dir.Path());
  ASSERT_EQ(cache.PageLimit(), 2);
  EXPECT_TRUE(std::filesystem::is_empty(m_Dir.Path()));  // no cache file's name to leave behind
  qvt_FileCacheMap a, b;
  qvt_FileCachePage* first = cache.Lookup(0, a);
  qvt_FileCachePage* second = cache.Lookup(kMiB, a);
  EXPECT_NE(first->slot, second->slot);  // made before either was filled
  QVT_EXPECT_THROW_TEXT(cache.Lookup(0, b), nex_TextException, "Cache Space Exausted.");
  EXPECT_TRUE(b.empty());
  cache.Release(first);
  EXPECT_EQ(cache.Lookup(0, b), first);
  EXPECT_EQ(a.at(0), nullptr);  // its former entry stays, holding no page
  EXPECT_EQ(cache.TakeDropped(a, 10), std::vector<utl_FileOffset>{0});
  EXPECT_EQ(std::make_tuple(a.count(0), cache.PagesMade()), std::make_tuple(0u, 2));
}

// An invalidated page is dropped unless looked up again; a fill that breaks off leaves nothing.
TEST_F(FileCache, InvalidatedOrBrokenOffPageHoldsNothing) {
  ResetPageCache("1024", "4");
  qvt_FileCache cache(m_Dir.Path());
  qvt_FileCacheMap map;
  for (std::int64_t offset : {0 * kMiB, 1 * kMiB, 2 * kMiB}) cache.Release(cache.Lookup(offset, map));
  map.at(kMiB)->valid = 100;
  for (std::int64_t offset : {1 * kMiB, 2 * kMiB}) cache.Invalidate(offset, map);
  EXPECT_EQ(map.at(kMiB), nullptr);
  // The next lookup takes the most recently invalidated page, emptied.
  qvt_FileCachePage* again = cache.Lookup(kMiB, map);
  EXPECT_EQ(again->valid, 0);
  const auto fill = [&](int sent) {  // from a pipe that ends after sent bytes
    const std::vector<cow_String> shell = {"-c", "head -c " + std::to_string(sent) + " /dev/zero"};
    auto child = uti_SpawnSourceWithSink::spawnSourceWithSink("sh", "/bin/sh", shell, uti_Redirection{}, {});
    utl_BinIStream stream(child->Source(), EndianLittle, 10000);
    cache.Fill(*again, 4096, stream);
  };
  fill(4096);
  EXPECT_EQ(again->valid, 4096);
  EXPECT_THROW(fill(4095), utl_BinStreamEOF);
  EXPECT_EQ(again->valid, 0);
  EXPECT_EQ(cache.TakeDropped(map, 10), std::vector<utl_FileOffset>{2 * kMiB});
  cache.Release(again);
  cache.ReleaseAll(map);
  EXPECT_EQ(cache.TakeDropped(map, 1), std::vector<utl_FileOffset>{0});
  EXPECT_EQ(map.size(), 1u);
}

// The same count of the same bytes read at, and the same position after.
bool SameRead(qvt_File& local, qvt_File& remote, std::int64_t at, std::int64_t count) {
  std::vector<char> l(static_cast<std::size_t>(count)), r(l.size());
  local.Repr()->Seek(at);
  remote.Repr()->Seek(at);
  const int n = local.Repr()->Read(l.data(), static_cast<int>(count));
  return remote.Repr()->Read(r.data(), static_cast<int>(count)) == n && l == r &&
         remote.Repr()->Location() == local.Repr()->Location();
}

struct RouteCase {
  bool compressed;
  int pageKiB;
};

class LocalRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(LocalRoute, ReadsEveryByteAsTheLocalFileDoes) {
  RemoteEnvironment env(GetParam().pageKiB, 1);
  ScratchDir dir;
  const std::string path = dir.File("run.odb");
  WriteSampleDatabase(path, GetParam().compressed);  // every object kind
  std::vector<double> values(300000);
  qvt_Handle bigArray;
  {  // and 2.4 MB of doubles, so that a 1 MiB cache must reuse pages
    qvt_Database db = qvt_Database::Open(qvt_File::Open(path, utl_FileAccessUpdate, false), "");
    qvt_Array<double, 4> big = db.ArrayDouble(1, -1, 0);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.5;
    big.Write(values.data(), 300000);
    bigArray = big.Handle();
  }
  qvt_File local = qvt_File::Open(path, utl_FileAccessRead, true);
  qvt_File remote = qvt_File::Open(RemoteEnvironment::Url(path), "");
  EXPECT_TRUE(remote.ReadOnly());
  ASSERT_EQ(remote.Repr()->Length(), local.Repr()->Length());
  const std::int64_t length = local.Repr()->Length();
  const auto same = [&](std::int64_t at, std::int64_t count) { return SameRead(local, remote, at, count); };
  std::mt19937 random(7);
  // Sequential passes then random seeks, in chunks that straddle pages.
  for (int round = 0; round < 400; ++round) {
    const std::int64_t at = round < 300 ? (round * 8000) % (length + 1000) : random() % (length + 10);
    const std::int64_t count = random() % 9000;
    ASSERT_TRUE(same(at, count)) << "at " << at << " count " << count;
  }
  EXPECT_NO_THROW(remote.Repr()->CheckSizeRecord(500));
  EXPECT_EQ(remote.Repr()->CheckNODBCache(), "");
  const std::string readOnly =
      "*** ERROR: Attempt to write to read-only file:\n  " + RemoteEnvironment::Url(path);
  ExpectEachThrows<qvt_FileReadOnlyExc>(
      readOnly, {[&] { remote.Repr()->Write("x", 1); }, [&] { remote.Repr()->ExtendFile(1); },
                 [&] { remote.Repr()->WriteSizeRecord(500); }});
  char byte;
  QVT_EXPECT_THROW_TEXT(remote.Repr()->Read(&byte, -1), nex_TextException,
                        "qvt_FileReprRemote::Read: Invalid length when reading file.");
  remote.Repr()->Seek(-1);
  EXPECT_THROW(remote.Repr()->Read(&byte, 1), qvt_FileBadParameterExc);
  if (GetParam().compressed) return;  // served as the decoded view opened at the start
  // Following a writer: no page read ahead of a flush is served after it.
  qvt_Database db = qvt_Database::Open(remote, "");
  qvt_Array<double, 4> big = db.ArrayDouble(bigArray, -1, 0);
  {  // the assistant is another process: a writer in this one is a writer to it
    qvt_Database writer = qvt_Database::Open(qvt_File::Open(path, utl_FileAccessUpdate, false), "");
    qvt_Array<double, 4> rewritten = writer.ArrayDouble(bigArray, -1, 0);
    const auto rewrite = [&](double fill) {
      std::fill(values.begin(), values.end(), fill);
      rewritten.Seek(0);
      rewritten.Write(values.data(), 300000);
      rewritten.Flush();
      writer.Flush();
    };
    // The cache holds 1 MiB: after this read, every page of it.
    ASSERT_TRUE(same(0, 1 << 20));  // full pages: the assistant reads the next one ahead
    rewrite(0.0);                   // zero pages: a change from them is found only by reading the page again
    EXPECT_TRUE(same(1 << 20, 4096));  // the page request is the first to hear of the flush
    EXPECT_EQ(remote.Repr()->FileStatus(), qvt_FileStatus::Updated);
    EXPECT_TRUE(same(1 << 19, 1 << 19));  // held pages that changed, dropped by that reply
    EXPECT_EQ(remote.Repr()->FileStatus(), qvt_FileStatus::Unchanged);
    {
      const qvt_ReaderSemaphoreProxy transaction(writer);
      rewrite(3.0);
      EXPECT_EQ(remote.Repr()->FileStatus(), qvt_FileStatus::InTransaction);
    }
    EXPECT_EQ(db.FileStatus(), qvt_FileStatus::Updated);
    EXPECT_TRUE(same(1 << 19, (1 << 19) + 4096));  // dropped by the status reply
    db.Snap();
    big.Snap();
    big.Seek(0);
    ASSERT_EQ(big.Read(values.data(), 300000), 300000);
    EXPECT_EQ(values[299999], 3.0);
    EXPECT_TRUE(same(0, length));
  }
  std::filesystem::remove(path);
  EXPECT_EQ(db.FileStatus(), qvt_FileStatus::CheckFailed);
  (void)qvt_Database::Create(qvt_File::Open(path, utl_FileAccessCreate, false), "ODB", "now", 1);
  EXPECT_EQ(db.FileStatus(), qvt_FileStatus::Recreated);  // created now, not when the sample was
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalRoute,
                         ::testing::Values(RouteCase{false, 1}, RouteCase{false, 1024}, RouteCase{true, 1}, RouteCase{false, 4},
                                           RouteCase{true, 64}));

TEST(RemoteFile, LaunchPlansFollowTheUrl) {
  RemoteEnvironment env;
  const auto relay = qvt_FileReprRemote::PlanLaunch("tcp://node7:2222/SCRATCHDIR_RHOST/run.odb");
  EXPECT_EQ(relay.program.substr(relay.program.size() - 27), "/External/tqnfel/tqnfel.exe");
  EXPECT_EQ(relay.arguments,
            (std::vector<cow_String>{"-cpu", "node7", "-private", "-port", "2222", "qvtT_FileAssistant.exe",
                                     "/SCRATCHDIR_RHOST/run.odb", "-scratch"}));
  EXPECT_EQ(qvt_FileReprRemote::PlanLaunch("file://localhost/tmp/run.odb").arguments,
            std::vector<cow_String>{"/tmp/run.odb"});
  QVT_EXPECT_THROW_TEXT(qvt_File::Open("file://node7/tmp/run.odb", ""), nex_AssertException,
                        "utl_UrlParser::GetHost(url) == \"localhost\"");
  QVT_EXPECT_THROW_TEXT(qvt_File::Open("file://localhost", ""), nex_AssertException,
                        "utl_UrlParser::HasPath(url)");
  {
    const ScopedEnv noRelay("KEV_PATH", "/nonexistent");
    QVT_EXPECT_THROW_TEXT(qvt_FileReprRemote::PlanLaunch("ssh://me:pw@h:22/a"), qvt_FileConnectExc,
                          kConnect + "ssh://me:***@h:22/a, reason:\nCannot locate tqnfel executable");
  }
  const ScopedEnv noAssistant("PATH", "/nonexistent");
  QVT_EXPECT_THROW_TEXT(
      qvt_FileReprRemote::PlanLaunch("file://localhost/a"), qvt_FileConnectExc,
      kConnect + "file://localhost/a, reason:\nCannot locate qvtT_FileAssistant.exe executable");
}

struct FailCase {
  const char* name;
  std::string script;  // a fake assistant; "" runs the real one
  bool connecting;     // fails while connecting, else the connection is lost
  std::string reason;
  std::string url = "file://localhost/tmp";  // served from outside the root
};

class AssistantFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(AssistantFailure, EndsInTheFileExceptionWithItsReason) {
  const FailCase& c = GetParam();
  RemoteEnvironment env;
  ScopedEnv timeout("QVT_REMOTE_TIMEOUT", "1");
  ScratchDir dir;
  ScopedEnv scratch("TMPDIR", dir.Path().c_str());
  if (!c.script.empty()) env.FakeAssistant(c.script);
  env.Configure("secret", "s3cret\n");
  env.Configure("root", dir.Path() + "/inner");
  std::filesystem::create_directory(dir.File("inner"));
  const std::string text = (c.connecting ? kConnect : "*** ERROR: Lost connection to remote file:\n") +
                           qvt_FileReprRemote::MaskPassword(c.url) + ", reason:\n" + c.reason;
  std::unique_ptr<qvt_File> file;
  const auto read = [&] {
    if (!file) file = std::make_unique<qvt_File>(qvt_File::Open(c.url, ""));
    char byte;
    file->Repr()->Read(&byte, 1);
  };
  QVT_EXPECT_THROW_TEXT(read(), qvt_FileException, text);
  if (file) QVT_EXPECT_THROW_TEXT(read(), qvt_FileException, text);  // stays broken
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no error file's name
}

const std::string kHang = "sleep 30\n";
const std::string kPageHead = "printf '\\001\\000'\n";
const std::string kNoWait = "No answer from the assistant within 1 seconds";
// Handshake and size reply done, then a page request taken: what comes next.
const std::string kAtRequest = std::string(kShHandshake) + kShSizeReply;
const std::string kAtPage = kAtRequest + kShTakePageRequest;
// Handshake done, a size request taken: the reply head.
const std::string kAtSize =
    std::string(kShHandshake) + "dd bs=1 count=1 status=none >/dev/null\nprintf '\\001";

const FailCase kFailCases[] = {
    {"DiesInHandshake", "echo 'tqnfel, first' >&2\necho 'assistant, crashed' >&2\nexit 3\n", true,
     "assistant, crashed"},
    {"SilentDeath", "exit 3\n", true, "Can't be determined"},
    {"HangsInHandshake", kHang, true, kNoWait},
    {"DiesMidRequest", kAtRequest + "echo 'assistant, gone' >&2\n", false, "assistant, gone"},
    {"HangsMidRequest", kAtRequest + kHang, false, kNoWait},
    {"NegativePageBytes", kAtPage + kPageHead + "printf '\\377\\377\\377\\377'\n" + kHang, false,
     "The assistant sent a page of -1 bytes; a page holds 0 to 1048576"},
    {"OversizePage", kAtPage + kPageHead + "printf '\\001\\000\\020\\000'\n" + kHang, false,
     "The assistant sent a page of 1048577 bytes; a page holds 0 to 1048576"},
    {"NegativeInvalidations", kAtPage + "printf '\\001\\002\\377\\377\\377\\377'\n" + kHang, false,
     "The assistant listed -1 changed pages; this file holds at most 1"},
    {"AbsurdSize", kAtSize + "\\000'\nprintf '\\377\\377\\377\\377\\377\\377\\377\\177'\n" + kHang, false,
     "The assistant reported the impossible file size 9223372036854775807"},
    {"UnknownStatus", kAtSize + "\\011'\n" + kHang, false, "The assistant sent the unknown status 9"},
    {"WrongPassword", "", true, "assistant, access denied: wrong password", "file://me:guess@localhost/tmp"},
    {"OutsideRoot", "", true, "assistant, /tmp is outside the served root",
     "file://me:s3cret@localhost/tmp"}};

INSTANTIATE_TEST_SUITE_P(Cases, AssistantFailure, ::testing::ValuesIn(kFailCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RemoteFile, AnAssistantThatWillNotStopIsKilledWithAWarning) {
  RemoteEnvironment env;
  ScopedEnv timeout("QVT_REMOTE_TIMEOUT", "1");
  env.FakeAssistant(std::string(kShHandshake) + kShSizeReply + "trap '' TERM\nexec 0<&-\nsleep 30\n");
  const std::string url = "file://localhost/run.odb";
  StderrCapture capture;
  { qvt_File file = qvt_File::Open(url, ""); }
  EXPECT_EQ(capture.Stop(), "*** WARNING: The assistant of remote file " + url +
                                " did not stop when asked and was killed.\n");
}

// A port free now on 127.0.0.1.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  ::close(s);
  return bound ? ntohs(a.sin_port) : 0;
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
  const int port = FreePort();
  std::ofstream(d + "/sshd_config")
      << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << d << "/host_key\nAuthorizedKeysFile "
      << d << "/authorized_keys\nPidFile " << d << "/sshd.pid\nStrictModes no\nUsePAM no\n"
      << "PasswordAuthentication no\nSetEnv QVT_ASSISTANT_CONFIG=" << env.ConfigDir() << "\n";
  const std::string config = d + "/sshd_config";
  ChildProcess server([sshd, config] {
    ::execl(sshd, sshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  if (!server.WaitForStderr("Server listening on 127.0.0.1", 10000))
    GTEST_SKIP() << "sshd did not start: " << server.ErrSoFar();
  const std::vector<unsigned char> key = ReadAll(d + "/host_key.pub");
  std::ofstream(d + "/known_hosts") << "[127.0.0.1]:" << port << " " << std::string(key.begin(), key.end());
  std::ofstream(d + "/ssh_config")
      << "Host *\n  User " << ::getpwuid(::getuid())->pw_name << "\n  IdentityFile " << d
      << "/id\n  IdentitiesOnly yes\n  UserKnownHostsFile " << d
      << "/known_hosts\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n";
  const ScopedEnv sshConfig("TQNFEL_SSH_CONFIG", (d + "/ssh_config").c_str());
  const std::string bin = std::getenv("QVT_TEST_BINARY_DIR");
  const ScopedEnv remoteAssistant("TQNFEL_REMOTE_ASSISTANT", (bin + "/bin/qvtT_FileAssistant.exe").c_str());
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
    EXPECT_TRUE(SameRead(local, remote, 0, local.Repr()->Length() + 10));
  }
  const std::string path = dir.File("p.odb");
  env.Configure("secret", "s3cret");
  QVT_EXPECT_THROW_TEXT(qvt_File::Open(url(path, port), "guess"), qvt_FileConnectExc,
                        kConnect + url(path, port) + ", reason:\nassistant, access denied: wrong password");
  const int closed = FreePort();
  QVT_EXPECT_THROW_TEXT(qvt_File::Open(url(path, closed), "s3cret"), qvt_FileConnectExc,
                        kConnect + url(path, closed) +
                            ", reason:\ntqnfel, ssh could not reach 127.0.0.1 on port " +
                            std::to_string(closed));
  // The password argument is sent even when the URL carries another.
  const std::string withPassword = "ssh://me:guess@127.0.0.1:" + std::to_string(port) + path;
  EXPECT_GT(qvt_File::Open(withPassword, "s3cret").Repr()->Length(), 0);
}

}  // namespace
}  // namespace qvt_test
