// Remote file names: what counts as a URL and its parts.
#include "utl_UrlParser.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlParser, RecognisesUrlsButNotPaths) {
  for (const char* url : {"http://host/a.odb", "tqn+ssh://user:pw@host:7000/dir/a.odb", "ftp://host"})
    EXPECT_TRUE(utl_UrlParser::IsUrl(url)) << url;
  // A drive letter is no scheme; a URL needs a host; schemes start with a letter.
  for (const char* path : {"/tmp/a.odb", "a.odb", "C://dir/a.odb", "http:///a.odb", "1http://host/a",
                           "ht tp://host/a", "", "dir/http://host/a"})
    EXPECT_FALSE(utl_UrlParser::IsUrl(path)) << path;
}

TEST(UrlParser, SplitsUserPasswordHostPortAndPath) {
  const cow_String url = "tqn://alice:s3cret@example.org:7000/data/run.odb";
  EXPECT_TRUE(utl_UrlParser::HasHost(url));
  EXPECT_EQ(utl_UrlParser::GetHost(url), "example.org");
  EXPECT_TRUE(utl_UrlParser::HasPort(url));
  EXPECT_EQ(utl_UrlParser::GetPort(url), 7000);
  EXPECT_TRUE(utl_UrlParser::HasPath(url));
  EXPECT_EQ(utl_UrlParser::GetPath(url), "/data/run.odb");
  EXPECT_TRUE(utl_UrlParser::HasUser(url));
  EXPECT_EQ(utl_UrlParser::GetUser(url), "alice");
  EXPECT_TRUE(utl_UrlParser::HasPass(url));
  EXPECT_EQ(utl_UrlParser::GetPass(url), "s3cret");
}

TEST(UrlParser, MissingPartsAreReportedAbsent) {
  const cow_String url = "http://host";
  EXPECT_TRUE(utl_UrlParser::HasHost(url));
  EXPECT_FALSE(utl_UrlParser::HasPort(url));
  EXPECT_FALSE(utl_UrlParser::HasPath(url));
  EXPECT_FALSE(utl_UrlParser::HasUser(url));
  EXPECT_FALSE(utl_UrlParser::HasPass(url));
  EXPECT_EQ(utl_UrlParser::GetPass(url), "");
  EXPECT_FALSE(utl_UrlParser::HasPass("http://bob@host/x"));
  EXPECT_TRUE(utl_UrlParser::HasPass("http://bob:@host/x"));
  EXPECT_EQ(utl_UrlParser::GetPass("http://bob:@host/x"), "");
  EXPECT_FALSE(utl_UrlParser::HasHost("not a url"));
  EXPECT_FALSE(utl_UrlParser::HasPort("http://host:/x"));
}

}  // namespace
