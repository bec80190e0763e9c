/*
 * Checks how request paths and bodies are built before they reach the server. Ids are
 * percent-encoded into a single path segment, and check_api_path then refuses dot, empty or rooted
 * segments. Endpoint builders are compared by method and path, with queries included. Bodies are
 * compared as compact_json text. A copied ApiClient must point at the same token cell as its
 * source.
 */
#include "api/endpoints.hpp"

#include <gtest/gtest.h>

#include "api/api_client.hpp"
#include "api/json_text.hpp"
#include "api/path_segment.hpp"

namespace mirelo::api {
namespace {

TEST(PathSegments, IdsStayInsideTheirSegment) {
  // Each pair is an id and its expected segment. Unreserved characters pass through unchanged.
  // '/', '?', '#', '%', space and non-ASCII bytes are percent-encoded, so "é" becomes its two
  // UTF-8 bytes %C3%A9.
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"},
      {"3f2b0c1e-AAAA-4bbb-8ccc-0123456789ab", "3f2b0c1e-AAAA-4bbb-8ccc-0123456789ab"},
      {"a.b_c~d", "a.b_c~d"},
      {"../../me", "..%2F..%2Fme"},
      {"x?y#z", "x%3Fy%23z"},
      {"100%", "100%25"},
      {"a b", "a%20b"},
      {"é", "%C3%A9"},
  };
  for (const auto& [id, encoded] : cases) EXPECT_EQ(encode_path_segment(id), encoded) << id;
  // The builders use the same encoding, so "../../me" stays inside its segment as "..%2F..%2Fme"
  // and cannot climb the path.
  EXPECT_EQ(endpoints::send_message("x?y#z").path, "chats/x%3Fy%23z/messages/");
  EXPECT_EQ(endpoints::edit_message("7", "../../me").path, "chats/7/messages/..%2F..%2Fme/");
  EXPECT_EQ(endpoints::confirm_action("a/b").path, "assistant-actions/a%2Fb/confirm/");
}

TEST(PathSegments, DotSegmentsAndEmptyIdsAreRefusedBeforeSending) {
  // Encoding leaves ".", ".." and "" unchanged, so check_api_path has to refuse the segments these
  // ids produce.
  for (const char* id : {".", "..", ""}) {
    auto checked = check_api_path(endpoints::rename_chat(id).path);
    EXPECT_FALSE(checked) << '"' << id << '"';
  }
  // A percent-encoded dot in either letter case still counts as a dot segment, and a path with a
  // leading slash is refused.
  EXPECT_FALSE(check_api_path("chats/%2e%2E/"));
  EXPECT_FALSE(check_api_path("/me/"));
  // Only whole path segments are judged. "..x" is an ordinary segment, and the dots after '?'
  // belong to the query.
  EXPECT_TRUE(check_api_path("chats/..x/messages/?after_id=1&x=../.."));
  EXPECT_TRUE(check_api_path(endpoints::latest_messages("12").path));
}

TEST(Endpoints, PathsAndQueries) {
  EXPECT_EQ(endpoints::latest_messages("5"), (endpoints::Endpoint{HttpMethod::Get, "chats/5/messages/?latest=1&limit=50"}));
  // Query values are form-encoded: ':' becomes %3A, '+' becomes %2B, a space becomes '+' and '&'
  // becomes %26. An empty value still writes its key with nothing after '='.
  EXPECT_EQ(endpoints::messages_after("5", 42, "2024-01-01T00:00:00+00:00", "", "a b&c").path,
            "chats/5/messages/?after_id=42&limit=100&message_after=2024-01-01T00%3A00%3A00%2B00%3A00"
            "&assistant_after=&reaction_after=a+b%26c");
  EXPECT_EQ(endpoints::older_messages("5", 9).path, "chats/5/messages/?before_id=9&limit=50");
  EXPECT_EQ(endpoints::download_attachment("5", "ABC-def").path, "chats/5/attachments/ABC-def/");
  EXPECT_EQ(endpoints::revoke_token(), (endpoints::Endpoint{HttpMethod::Delete, "auth/token/"}));
  EXPECT_EQ(endpoints::set_reaction("5", "6").method, HttpMethod::Put);
}

TEST(Endpoints, BodiesGoOutWithSortedKeys) {
  // Keys come out in alphabetical order. No attachments gives [] and no reply target gives null;
  // the text keeps its spaces.
  EXPECT_EQ(compact_json(endpoints::send_message_body("hi", "u-1", {}, std::nullopt)),
            R"({"attachment_ids":[],"client_message_id":"u-1","reply_to_id":null,"text":"hi"})");
  EXPECT_EQ(compact_json(endpoints::send_message_body(" x ", "u", {"a", "b"}, 12)),
            R"({"attachment_ids":["a","b"],"client_message_id":"u","reply_to_id":12,"text":" x "})");
  EXPECT_EQ(compact_json(endpoints::ask_body("q", "r", {}, std::nullopt)),
            R"({"assistant_id":null,"attachment_ids":[],"client_request_id":"r","prompt":"q"})");
  EXPECT_EQ(compact_json(endpoints::forward_message_body("9", "u", 3, nullptr)),
            R"({"client_message_id":"u","source_text":null,"source_version":3,"target_chat_id":"9"})");
  EXPECT_EQ(compact_json(endpoints::search_messages_body("w")), R"({"limit":20,"query":"w"})");
  EXPECT_EQ(compact_json(endpoints::create_chat_body("T")), R"({"mode":"smart","title":"T"})");
}

TEST(TokenCell, ClientsShareOneCell) {
  auto client = new_api_client("https://m.example", "secret");
  ASSERT_TRUE(client);
  // Copying the client copies the pointer to its token, so both get() calls return the same cell.
  ApiClient copy = *client;
  EXPECT_EQ(copy.token.get(), client->token.get());
  EXPECT_EQ(copy.token_text(), "secret");
  // api_url joins the server with the "/api/v1/terminal/" prefix and the relative path.
  EXPECT_EQ(copy.api_url("me/"), "https://m.example/api/v1/terminal/me/");
}

}  // namespace
}  // namespace mirelo::api
