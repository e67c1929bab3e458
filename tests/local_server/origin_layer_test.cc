/*
 * Runs tables of inputs against the checks that decide which web origins may read replies, which
 * host names count as mDNS names, and which token a bearer header carries. Each check is called
 * directly, with no server behind it.
 */
#include "local_server/origin_layer.h"

#include <gtest/gtest.h>

#include "local_server/admission.h"

namespace vanto {
namespace {

TEST(OriginLayer, WhichOriginsMayReadTheReplies) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  // The private 172 block runs from 172.16 to 172.31, so its neighbours 172.15 and 172.32 are
  // refused. Scheme and host ignore letter case. A port may have a plus sign but needs digits and
  // ends at 65535. A path, even a single slash, or a user name rules an origin out.
  const Case cases[] = {
      {"vanto://localhost", true},
      {"http://vanto.localhost", true},
      {"https://vanto.localhost", true},
      {"http://localhost:5173", true},
      {"HTTP://LOCALHOST:5173", true},
      {"http://[::1]:8080", true},
      {"http://192.168.1.20", true},
      {"http://172.31.0.5:80", true},
      {"http://172.16.0.1", true},
      {"https://hall.local", true},
      {"http://score-desk.venue.local:8080", true},
      {"http://10.0.0.1:+80", true},
      {"http://127.0.0.1:65535", true},
      {"http://172.32.0.1", false},
      {"http://172.15.0.1", false},
      {"http://127.0.0.2", false},
      {"http://8.8.8.8", false},
      {"http://[::2]", false},
      {"http://[fe80::1]:80", false},
      {"http://localhost/", false},
      {"http://user@localhost", false},
      {"http://localhost:", false},
      {"http://localhost:65536", false},
      {"http://localhost:+", false},
      {"http://localhost:-1", false},
      {"http://-hall.local", false},
      {"http://hall-.local", false},
      {"http://a..local", false},
      {"http://.local", false},
      {"http://local", false},
      {"http://192.168.1", false},
      {"http://192.168.1.256", false},
      {"http://", false},
      {"ftp://localhost", false},
      {"null", false},
      {"http://example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_allowed_origin(c.origin), c.allowed) << c.origin;
}

TEST(OriginLayer, MdnsHostNames) {
  EXPECT_TRUE(is_mdns_host_name("a.local"));
  EXPECT_TRUE(is_mdns_host_name("vanto-hub.local"));
  EXPECT_TRUE(is_mdns_host_name("a.b-c.local"));
  EXPECT_FALSE(is_mdns_host_name(".local"));
  EXPECT_FALSE(is_mdns_host_name("a_b.local"));
  EXPECT_FALSE(is_mdns_host_name("a.local."));
  EXPECT_FALSE(is_mdns_host_name("a.b-.local"));
}

TEST(Admission, BearerTokensAreTakenOnlyInTheirExactForm) {
  struct Case {
    const char* header;
    std::optional<std::string> token;
  };
  // The scheme is taken as "Bearer" or "bearer" and in no other case. An empty token is still a
  // token, unlike a header without the blank. A tab may stand in a token, but a DEL or a non-ASCII
  // byte voids the header.
  const Case cases[] = {
      {"Bearer abc", "abc"},
      {"bearer abc", "abc"},
      {"Bearer  abc", " abc"},  // a second blank is part of the token
      {"Bearer ", ""},
      {"Bearer", std::nullopt},
      {"BEARER abc", std::nullopt},
      {"Basic abc", std::nullopt},
      {"Bearer a\tb", "a\tb"},
      {"Bearer ab\x7f", std::nullopt},
      {"Bearer \xc3\xa9", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_bearer(c.header), c.token) << c.header;
  EXPECT_TRUE(tokens_equal("abc", "abc"));
  EXPECT_FALSE(tokens_equal("abc", "abd"));
  // A token that merely starts with the other one is not equal to it.
  EXPECT_FALSE(tokens_equal("abc", "abcd"));
}

}  // namespace
}  // namespace vanto
