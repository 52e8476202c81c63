// Remote file names: what counts as a URL and its parts.
#include "utl_UrlParser.h"

#include <gtest/gtest.h>

namespace {

using P = utl_UrlParser;

TEST(UrlParser, RecognisesUrlsAndSplitsThem) {
  for (const char* url : {"http://host/a.odb", "tqn+ssh://user:pw@host:7000/dir/a.odb", "ftp://host"})
    EXPECT_TRUE(P::IsUrl(url)) << url;
  // A drive letter is no scheme; a URL needs a host; schemes start with a letter.
  for (const char* path : {"/tmp/a.odb", "a.odb", "C://dir/a.odb", "http:///a.odb", "1http://host/a",
                           "ht tp://host/a", "", "dir/http://host/a"})
    EXPECT_FALSE(P::IsUrl(path)) << path;
  const cow_String url = "tqn://alice:s3cret@example.org:7000/data/run.odb";
  EXPECT_TRUE(P::HasHost(url) && P::HasPort(url) && P::HasPath(url) && P::HasUser(url) && P::HasPass(url));
  EXPECT_EQ((std::vector<cow_String>{P::GetHost(url), P::GetPath(url), P::GetUser(url), P::GetPass(url)}),
            (std::vector<cow_String>{"example.org", "/data/run.odb", "alice", "s3cret"}));
  EXPECT_EQ(P::GetPort(url), 7000);
  // Missing parts are absent; an empty password after a colon is present.
  const cow_String bare = "http://host";
  EXPECT_TRUE(P::HasHost(bare));
  EXPECT_FALSE(P::HasPort(bare) || P::HasPath(bare) || P::HasUser(bare) || P::HasPass(bare));
  EXPECT_EQ(P::GetPass(bare), "");
  EXPECT_FALSE(P::HasPass("http://bob@host/x"));
  EXPECT_TRUE(P::HasPass("http://bob:@host/x"));
  EXPECT_EQ(P::GetPass("http://bob:@host/x"), "");
  EXPECT_FALSE(P::HasHost("not a url"));
  EXPECT_FALSE(P::HasPort("http://host:/x"));
}

}  // namespace
