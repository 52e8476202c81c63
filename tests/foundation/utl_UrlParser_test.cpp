// Remote file names: what counts as a URL and its parts.
#include "utl_UrlParser.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlParser, RecognisesUrlsButNotPaths) {
  EXPECT_TRUE(utl_UrlParser::IsUrl("http://host/a.odb"));
  EXPECT_TRUE(utl_UrlParser::IsUrl("tqn+ssh://user:pw@host:7000/dir/a.odb"));
  EXPECT_TRUE(utl_UrlParser::IsUrl("ftp://host"));
  EXPECT_FALSE(utl_UrlParser::IsUrl("/tmp/a.odb"));
  EXPECT_FALSE(utl_UrlParser::IsUrl("a.odb"));
  EXPECT_FALSE(utl_UrlParser::IsUrl("C://dir/a.odb"));  // a drive letter is no scheme
  EXPECT_FALSE(utl_UrlParser::IsUrl("http:///a.odb"));  // no host
  EXPECT_FALSE(utl_UrlParser::IsUrl("1http://host/a"));
  EXPECT_FALSE(utl_UrlParser::IsUrl("ht tp://host/a"));
  EXPECT_FALSE(utl_UrlParser::IsUrl(""));
  EXPECT_FALSE(utl_UrlParser::IsUrl("dir/http://host/a"));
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
