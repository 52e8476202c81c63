// Operating-system files, paths, directories, URLs, scratch files, the lock watch and the command
// line; name ordering and message formatting; fixed-order byte helpers and the two compression
// engines, which must read each other's zlib streams.
#include "utl_File.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "atr_translate.h"
#include "cow_String.h"
#include "omi_Swapper.h"
#include "qvt_ChildProcess.h"
#include "qvt_TestSupport.h"
#include "uti_Spawn.h"
#include "utl_CommandLine.h"
#include "utl_FileOffset.h"
#include "utl_NameWatch.h"
#include "utl_TempFile.h"
#include "utl_UrlParser.h"
#include "zip_Codec.h"
#include "zip_Compress.h"
#include <gtest/gtest.h>

namespace {

using qvt_test::ReadAll;
using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

class OsFile : public ::testing::Test {
 protected:
  std::string Name(const char* leaf = "f") const { return m_Dir.File(leaf); }
  qvt_test::ScratchDir m_Dir;
};

TEST_F(OsFile, TransfersHappenAtThePositionAndResizeGoesBothWays) {
  utl_File f(Name(), utl_FileAccessCreate);
  EXPECT_EQ(f.Write("abcdef", 6), 6);
  f.Seek(2);
  EXPECT_EQ(f.Write("XY", 2), 2);
  f.Seek(10);  // beyond the end: the gap reads back as zeros
  EXPECT_EQ(f.Write("Z", 1), 1);
  EXPECT_EQ(ReadAll(Name()), (Bytes{'a', 'b', 'X', 'Y', 'e', 'f', 0, 0, 0, 0, 'Z'}));
  char buf[8];
  f.Seek(8);
  EXPECT_EQ((std::vector<int>{f.Read(buf, 8), f.Read(buf, 8)}), (std::vector<int>{3, 0}));
  QVT_EXPECT_THROW_TEXT(f.Seek(-1), nex_TextException,
                        "***ERROR: seek failed for file " + Name() + ": negative offset");
  EXPECT_EQ(f.Tell(), 11);
  f.Extend(3000000);
  EXPECT_EQ(qvt_test::FileSize(Name()), 3000000);
  f.Extend(2);
  EXPECT_EQ(ReadAll(Name()), (Bytes{'a', 'b'}));
  QVT_EXPECT_THROW_TEXT(f.Extend(-1), nex_TextException,
                        "***ERROR: resize failed for file " + Name() + ": negative size");
  EXPECT_EQ(f.FileSize(), 2);
}

// Update keeps the contents, create empties them; a path test on a URL says
// existing and readable, never writeable; a second mkdir is reported, not thrown.
TEST_F(OsFile, AccessModesPathTestsAndDirectories) {
  QVT_EXPECT_THROW_TEXT(utl_File(Name(), utl_FileAccessUpdate), utl_FileExceptionNoFile,
                        "***ERROR: No such file: " + Name() + ".");
  QVT_EXPECT_THROW_TEXT(utl_File(Name(), 7), nex_AssertException, "Incorrect file access.");
  EXPECT_FALSE(utl_FilePath(Name()).Exists());
  utl_File(Name(), utl_FileAccessCreate).Write("old", 3);
  utl_File(Name(), utl_FileAccessUpdate).Write("n", 1);
  EXPECT_EQ(ReadAll(Name()), (Bytes{'n', 'l', 'd'}));
  EXPECT_THROW(utl_File(Name(), utl_FileAccessRead).Write("x", 1), nex_TextException);
  const utl_FilePath file(m_Dir.Path(), "f"), url("http://host/x.odb");
  EXPECT_EQ((std::vector<bool>{file.Exists(), file.IsReadable(), file.IsWriteable(), file.IsDirectory()}),
            (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ((std::vector<bool>{url.Exists(), url.IsReadable(), url.IsWriteable()}),
            (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(utl_FilePath(m_Dir.Path()).IsDirectory());
  EXPECT_EQ(utl_Stat(Name()).size, 3);
  EXPECT_EQ(utl_File(Name(), utl_FileAccessCreate).FileSize(), 0);
  EXPECT_EQ((std::vector<bool>{utl_RemoveFile(Name()), utl_RemoveFile(Name())}),
            (std::vector<bool>{true, false}));
  const std::string lock = Name("run.lsm");
  EXPECT_EQ((std::vector<bool>{utl_MakeDirectory(lock), utl_MakeDirectory(lock), utl_Stat(lock).exists,
                               utl_Stat(lock).isDirectory, utl_RemoveDirectory(lock),
                               utl_RemoveDirectory(lock), utl_Stat(lock).exists}),
            (std::vector<bool>{true, false, true, true, true, false, false}));
}

using P = utl_UrlParser;

TEST(UrlParser, RecognisesUrlsAndSplitsThem) {
  for (const char* url : {"http://host/a.odb", "tqn+ssh://user:pw@host:7000/dir/a.odb", "ftp://host"})
    EXPECT_TRUE(P::IsUrl(url)) << url;
  // A drive letter is no scheme; a URL needs a host; schemes start with a letter.
  for (const char* path : {"/tmp/a.odb", "a.odb", "C://dir/a.odb", "http:///a.odb", "1http://host/a",
                           "ht tp://host/a", "", "dir/http://host/a"})
    EXPECT_FALSE(P::IsUrl(path)) << path;
  // The parts present: host, pOrt, path, user, passWord; an empty password after a colon is present.
  const auto parts = [](const cow_String& u) {
    return std::string(P::HasHost(u) ? "h" : "") + (P::HasPort(u) ? "o" : "") + (P::HasPath(u) ? "p" : "") +
           (P::HasUser(u) ? "u" : "") + (P::HasPass(u) ? "w" : "");
  };
  const cow_String url = "tqn://alice:s3cret@example.org:7000/data/run.odb";
  std::vector<std::string> has;
  for (const cow_String& u :
       {url, cow_String("http://host"), cow_String("http://bob@host/x"), cow_String("http://bob:@host/x"),
        cow_String("not a url"), cow_String("http://host:/x")})
    has.push_back(parts(u));
  EXPECT_EQ(has, (std::vector<std::string>{"hopuw", "h", "hpu", "hpuw", "", "hp"}));
  EXPECT_EQ((std::vector<cow_String>{P::GetHost(url), P::GetPath(url), P::GetUser(url), P::GetPass(url),
                                     P::GetPass("http://host"), P::GetPass("http://bob:@host/x")}),
            (std::vector<cow_String>{"example.org", "/data/run.odb", "alice", "s3cret", "", ""}));
  EXPECT_EQ(P::GetPort(url), 7000);
}

// A descriptor only while the file exists; gone with the object.
TEST(TempFile, IsCreatedEmptyWithAUniqueNameAndRemoved) {
  qvt_test::ScratchDir dir;
  std::string first, second;
  {
    utl_TempFile a(dir.Path()), b(dir.Path());
    first = a.Name();
    second = b.Name();
    EXPECT_NE(a.Name(), b.Name());
    EXPECT_EQ(a.Name().rfind(dir.Path() + "/", 0), 0u);
    EXPECT_EQ(qvt_test::FileSize(a.Name()), 0);
    EXPECT_GT(a.AvailableSpace(), 0u);
    const int fd = a.OpenIfPresent();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(utl_CloseDescriptor(fd));
    utl_TempFile inDefaultFolder;
    EXPECT_TRUE(utl_RemoveFile(inDefaultFolder.Name()));
    EXPECT_EQ(inDefaultFolder.OpenIfPresent(), -1);
    // Once its name is removed, a name made again by another is not removed.
    b.RemoveName();
    std::ofstream(b.Name()) << "another's";
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_THROW(utl_TempFile("/nonexistent/folder"), nex_TextException);
}

// A child leads its own process group, with no signal blocked, SIGPIPE at
// its default whatever the caller does with it, and standard error appended
// to the file named.
TEST(Spawn, ChildStartsInItsOwnGroupWithDefaultSignalsAndErrorFile) {
  qvt_test::ScratchDir dir;
  const std::string errors = dir.Path() + "/errors";
  std::ofstream(errors) << "before\n";
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  const std::vector<cow_String> args = {"-E", "^(NSpgid|SigBlk|SigIgn)", "/proc/self/status", "/none"};
  auto child =
      uti_SpawnSourceWithSink::spawnSourceWithSink("grep", "/bin/grep", args, uti_Redirection{errors}, {});
  ::signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::string out;
  char chunk[256];
  for (ssize_t n; (n = ::read(child->Source(), chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  EXPECT_EQ(child->Reap(1000), 2);  // for the missing file
  const std::string head = "/proc/self/status:NSpgid:\t" + std::to_string(child->ProcessId()) +
                           "\n/proc/self/status:SigBlk:\t0000000000000000\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  const unsigned long long ignored = std::stoull(out.substr(out.find("SigIgn:\t") + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  const std::vector<unsigned char> text = qvt_test::ReadAll(errors);
  EXPECT_EQ(std::string(text.begin(), text.end()).rfind("before\ngrep: /none", 0), 0u);
}

// Keys from every argument form; a value that is no whole int is reported.
TEST(CommandLine, KeysFromEveryArgumentFormAndTheirIntegerValues) {
  utl_CommandLine& line = utl_CommandLine::Instance();
  std::vector<const char*> argv;
  for (const char* arg : {"host", "-nodb_page_size", "64", "--nodb_cache_limit=10", "depth=-3", "-verbose",
                          "-x=", "positional", "-last", "-a", "12x", "-b", "99999999999", "-c", " 5"})
    argv.push_back(arg);
  line.Set(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ((std::vector<int>{line.ConstGetValueAsInt("nodb_page_size"),
                              line.ConstGetValueAsInt("nodb_cache_limit"), line.ConstGetValueAsInt("depth")}),
            (std::vector<int>{64, 10, -3}));
  EXPECT_EQ((std::vector<cow_String>{line.ConstGetValue("verbose"), line.ConstGetValue("x")}),
            std::vector<cow_String>(2));
  EXPECT_EQ((std::vector<bool>{line.IsMember("last"), line.IsMember("positional"), line.IsMember("host")}),
            (std::vector<bool>{true, false, false}));
  line.SetValue("nodb_page_size", "0");
  EXPECT_EQ(line.ConstGetValueAsInt("nodb_page_size"), 0);
  line.Remove("nodb_page_size");
  EXPECT_FALSE(line.IsMember("nodb_page_size"));
  const std::pair<const char*, const char*> cases[] = {
      {"a", "***ERROR: Command line key a has no integer value: 12x."},
      {"b", "***ERROR: Command line key b has no integer value: 99999999999."},
      {"c", "***ERROR: Command line key c has no integer value:  5."},
      {"none", "***ERROR: Command line has no key none."}};
  for (const auto& c : cases)
    QVT_EXPECT_THROW_TEXT(line.ConstGetValueAsInt(c.first), nex_TextException, c.second);
  line.Clear();
}

using Names = std::vector<cow_String>;

// names ordered by cow_StringLess, the switch set as asked.
Names Sorted(bool natural, const Names& names) {
  const bool old = atr_getNaturalOrder();
  atr_setNaturalOrder(natural);
  const std::set<cow_String, cow_StringLess> sorted(names.begin(), names.end());
  atr_setNaturalOrder(old);
  return Names(sorted.begin(), sorted.end());
}

// Names equal as numbers (a010, a10) stay distinct, in byte order; digit
// runs longer than 64 bits still compare as numbers.
TEST(NameOrder, ByteOrderOrNaturalOrderBySwitch) {
  const struct {
    bool natural;
    Names in, sorted;
  } cases[] = {
      {false, {"item10", "item2", "Item1", "item1"}, {"Item1", "item1", "item10", "item2"}},
      {false, {"\xE9t\xE9", "zeta"}, {"zeta", "\xE9t\xE9"}},  // high bytes compare unsigned
      {true,
       {"item10", "item2", "item1", "item1a", "item02"},
       {"item1", "item1a", "item02", "item2", "item10"}},
      {true, {"step 100", "step 9", "step 10", "x y", "xy"}, {"step 9", "step 10", "step 100", "x y", "xy"}},
      {true,
       {"a10", "a010", "", "a", "a1", "100000000000000000000", "99999999999999999999"},
       {"", "99999999999999999999", "100000000000000000000", "a", "a1", "a010", "a10"}}};
  for (const auto& c : cases) EXPECT_EQ(Sorted(c.natural, c.in), c.sorted);
}

TEST(AtrTranslate, FormatsLikePrintfWithPositionsAndNeverRescans) {
  const std::pair<cow_String, const char*> cases[] = {
      {atr_Format("a %s b %d c", cow_String("x"), 42), "a x b 42 c"},
      {atr_Format("%2$s then %1$s", cow_String("one"), cow_String("two")), "two then one"},
      {atr_Format("100%% %s", cow_String("done")), "100% done"},
      {atr_Format("[%s][%s]", cow_String("only")), "[only][]"},  // a missing value is nothing
      {atr_Format("[%3$s]", cow_String("a")), "[]"},
      {atr_Format("%s and %s", cow_String("%s"), cow_String("%1$s")), "%s and %1$s"},
      {atr_Format("%d %x %f", -12, 255, 3), "-12 ff 3.000000"},
      {atr_Format("%1$d", static_cast<std::int64_t>(1) << 40), "1099511627776"},
      {atr_Format("50%q %s", cow_String("x")), "50%q x"},  // unknown placeholders are text
      {atr_Format("ends with %", cow_String("x")), "ends with %"}};
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
  atr_Translation t = atr_translate("%2$s, %1$s: %3$d");
  atr_SubstituteFormat(t, 1, cow_String("world"));
  atr_SubstituteFormat(t, 2, "hello");
  atr_SubstituteFormat(t, 3, 7);
  EXPECT_EQ(t.Result(), "hello, world: 7");
}

// Every byte differs: the stored layouts hold mostly small values, and none the little-endian pair;
// an offset difference must fit 32 bits.
TEST(FixedWidth, ByteOrderHelpersAndOffsetDifferences) {
  EXPECT_EQ((std::vector<int>{utl_DiffAsInt32(10, 3), utl_DiffAsInt32(0, 2147483648LL)}),
            (std::vector<int>{7, INT32_MIN}));
  EXPECT_THROW(utl_DiffAsInt32(2147483648LL, 0), nex_AssertException);
  EXPECT_THROW(utl_DiffAsInt32(0, 2147483649LL), nex_AssertException);
  unsigned char b[8];
  omi_Bytes::PutBE32(b, 0xA1B2C3D4u);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
  omi_Bytes::PutLE64(b, 0x0102030405060708ull);
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(omi_Bytes::GetLE64(b), 0x0102030405060708ull);
}

Bytes Sample(int kind, std::size_t size) {
  std::mt19937 rng(42u + static_cast<unsigned>(kind));
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = kind == 0   ? 0
               : kind == 1 ? static_cast<unsigned char>(rng())
                           : static_cast<unsigned char>('a' + (i / 7) % 5);
  return bytes;
}

Bytes Compress(zip_Codec& codec, const Bytes& in) {
  Bytes out(codec.CompressBound(in.size()));
  unsigned long size = out.size();
  EXPECT_EQ(codec.Compress(out.data(), &size, in.data(), in.size()), zip_OK);
  out.resize(size);
  return out;
}

// The status and bytes of stream restored into room bytes by codec (null: zlib's uncompress).
std::pair<int, Bytes> Restore(zip_Codec* codec, const Bytes& stream, std::size_t room) {
  Bytes out(room);
  unsigned long size = room;
  const int rc = codec ? codec->Uncompress(out.data(), &size, stream.data(), stream.size())
                       : zip_uncompress(out.data(), &size, stream.data(), stream.size());
  out.resize(size);
  return {rc, out};
}

// Bytes after a stream are ignored; too small a room and damage are refused.
TEST(ZipCodec, EachEngineRestoresWhatTheOtherWroteAndRefusesDamage) {
  if (!zip_Codec::Has(zip_Engine::Deflate)) GTEST_SKIP() << "this build has no libdeflate";
  zip_Codec zlib(zip_Engine::Zlib, 6), deflate(zip_Engine::Deflate, 6);
  for (int kind = 0; kind < 3; ++kind) {
    for (std::size_t size : {std::size_t{0}, std::size_t{65536}}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(size));
      const Bytes in = Sample(kind, size);
      for (auto [writer, reader] : {std::pair{&zlib, &deflate}, std::pair{&deflate, &zlib}}) {
        Bytes stream = Compress(*writer, in);
        stream.push_back(0xEE);
        EXPECT_EQ(Restore(reader, stream, size + 1), std::make_pair(int{zip_OK}, in));
        EXPECT_EQ(Restore(nullptr, stream, size + 1), std::make_pair(int{zip_OK}, in));
      }
    }
  }
  for (zip_Codec* codec : {&zlib, &deflate}) {
    Bytes stream = Compress(*codec, Sample(1, 1000));
    EXPECT_EQ(Restore(codec, stream, 999).first, zip_BUF_ERROR);
    stream[stream.size() / 2] ^= 0x5A;
    EXPECT_NE(Restore(codec, stream, 1000).first, zip_OK);
  }
}

// The watch answers what a lookup would after every way the name can come and go, and falls back
// to lookups when its parent goes.
TEST(NameWatch, StartsOnlyWhereEveryChangeIsSeenAndFollowsTheName) {
  qvt_test::ScratchDir scratch;
  const fs::path dir = fs::path(scratch.Path()) / "d", lock = dir / "run.odb.lock", other = dir / "other";
  // Not where a change could go unseen: a missing parent, a file system without disk or memory, no leaf.
  for (const std::string& where : {lock.string(), std::string("/proc/run.odb.lock"), scratch.Path() + "/"})
    EXPECT_EQ(utl_NameWatch::Start(where), nullptr) << where;
  fs::create_directories(lock);
  std::unique_ptr<utl_NameWatch> watch = utl_NameWatch::Start(lock.string());
  if (!watch) GTEST_SKIP() << "no change notices for " << dir << " on this machine";
  EXPECT_TRUE(watch->IsDirectory()) << "present when the watch started";
  const struct {
    const char* change;
    std::function<void()> make;
    bool expected;
  } steps[] = {
      {"removed", [&] { fs::remove(lock); }, false},
      {"made", [&] { fs::create_directory(lock); }, true},
      {"removed and made again unseen", [&] { fs::remove(lock), fs::create_directory(lock); }, true},
      {"removed again", [&] { fs::remove(lock); }, false},
      {"a plain file", [&] { std::ofstream(lock.string()) << "x"; }, false},
      {"the file removed", [&] { fs::remove(lock); }, false},
      {"another name made", [&] { fs::create_directory(other); }, false},
      {"renamed into place", [&] { fs::rename(other, lock); }, true},
      {"renamed away", [&] { fs::rename(lock, other); }, false},
      {"a link to a directory", [&] { fs::create_directory_symlink(other, lock); }, true},
      {"the link removed", [&] { fs::remove(lock); }, false},
      // A child shares the notices: it must answer without taking them.
      {"made while a forked child asks",
       [&] {
         const auto child = qvt_test::RunChild([&] {
           fs::create_directory(lock);
           return watch->IsDirectory() ? 0 : 1;
         });
         EXPECT_TRUE(child.Succeeded()) << child.err;
       },
       true},
      {"removed", [&] { fs::remove(lock); }, false},
      // With the parent gone no notice can come: lookups from then on.
      {"the parent removed", [&] { fs::remove_all(dir); }, false},
      {"the parent and the name made again", [&] { fs::create_directories(lock); }, true}};
  for (const auto& step : steps) {
    step.make();
    EXPECT_EQ(watch->IsDirectory(), step.expected) << step.change;
  }
}

}  // namespace
