/*
 * Turns an HTTP status and body into parsed JSON or an ApiFailure kept inside an AppError.
 * Successful bodies that cannot be read become null instead of errors. Error statuses produce a
 * message that ends with the status in "(HTTP n)". ResponseBody caps a reply at a byte limit.
 * classify_failure sorts any AppError into an HTTP, transport or local failure.
 */
#include "api/response_reader.hpp"

#include <gtest/gtest.h>

#include "api/api_failure.hpp"
#include "api/request_task.hpp"

namespace mirelo::api {
namespace {

TEST(ReadApiResponse, SuccessReadsTheBodyOrNull) {
  // A success body is parsed whole. Empty, malformed or trailing text gives null, surrounding
  // white space is allowed, and a bare string is a valid value.
  const std::pair<const char*, nlohmann::json> cases[] = {
      {"", nullptr},
      {"{nope", nullptr},
      {"{} trailing", nullptr},
      {" \n{\"a\":[1]}\n ", {{"a", {1}}}},
      {"\"x\"", "x"},
  };
  for (const auto& [body, value] : cases) {
    auto result = read_api_response(201, body);
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(*result, value) << body;
  }
  // Nesting past the bound reads as null rather than exhausting the stack.
  EXPECT_EQ(*read_api_response(200, std::string(200, '[') + std::string(200, ']')), nullptr);
}

TEST(ReadApiResponse, ErrorStatusesBecomeHttpFailures) {
  struct Case {
    long status;
    const char* body;
    const char* message;
  };
  // A 401 always gets the fixed sign-in text whatever the body says. A string "detail" becomes the
  // message with control bytes removed and its newline kept. HTML, an empty body and a 302 get the
  // generic text. Any other JSON is shown compact, as sent.
  const Case cases[] = {
      {401, R"({"detail":"other words"})", "Session expired or revoked. Run `mirelo login` again. (HTTP 401)"},
      {404, R"({"detail":"Not found."})", "Not found. (HTTP 404)"},
      {500, "<html><body>boom</body></html>", "The server could not complete that request (HTTP 500)"},
      {502, "", "The server could not complete that request (HTTP 502)"},
      {400, R"({"title":["This field is required."]})", R"({"title":["This field is required."]} (HTTP 400))"},
      {403, R"({"detail":5})", R"({"detail":5} (HTTP 403))"},
      {409, R"([1,"a"])", R"([1,"a"] (HTTP 409))"},
      {422, "\"plain\"", R"("plain" (HTTP 422))"},
      {400, "{\"detail\":\"bad\\u001b[31m\\u0007 thing\\n\"}", "bad[31m thing\n (HTTP 400)"},
      {302, "", "The server could not complete that request (HTTP 302)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto result = read_api_response(c.status, c.body);
    ASSERT_FALSE(result);
    // The ApiFailure is found inside the AppError by its type, and both must report the same
    // message.
    const auto* failure = result.error().find<ApiFailure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, ApiFailureKind::http(static_cast<std::uint16_t>(c.status)));
    EXPECT_EQ(failure->message(), c.message);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(ResponseBody, AcceptsExactlyTheLimit) {
  ResponseBody body(8);
  // An announced length is checked before reading: 8 fits the limit, 9 is refused, and -1 means no
  // length was sent.
  EXPECT_TRUE(body.check_announced(8));
  EXPECT_FALSE(body.check_announced(9));
  EXPECT_TRUE(body.check_announced(-1));  // no length announced
  EXPECT_TRUE(body.append("12345"));
  EXPECT_TRUE(body.append("678"));
  // 5 + 3 bytes fill the 8-byte limit exactly. One byte more is refused and none of it is kept.
  auto past = body.append("9");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), kResponseLimitMessage);
  EXPECT_EQ(body.text(), "12345678");  // never grows past the limit
}

TEST(ClassifyFailure, TransportHttpAndLocal) {
  ApiFailure http{ApiFailureKind::http(404), "Gone (HTTP 404)"};
  EXPECT_EQ(classify_failure(AppError::from(http)), http);
  // classify_failure looks through context layers to find an ApiFailure inside.
  EXPECT_EQ(classify_failure(AppError::context("outer", AppError::from(http))), http);

  ApiFailure transport{ApiFailureKind::transport(), "Could not reach Mirelo. Your draft is safe; reconnecting…"};
  // With curl code 7 the outer message says "try again", while classify_failure reports the
  // transport kind with its own "reconnecting" text. A partial transfer (code 18) is transport
  // too.
  AppError unreachable = with_unreachable_context(HttpClientError{7, "Couldn't connect"});
  EXPECT_EQ(unreachable.message(), "Could not reach Mirelo. Your draft is safe; try again.");
  EXPECT_EQ(classify_failure(unreachable), transport);
  EXPECT_EQ(classify_failure(AppError::from(HttpClientError{18, "Transferred a partial file"})), transport);

  // Our own failures (a limit, a file) are local, whatever curl reported.
  EXPECT_EQ(classify_failure(AppError(kResponseLimitMessage)),
            (ApiFailure{ApiFailureKind::local(), kResponseLimitMessage}));
  // For an IoError under a context, the local message is the context text with ESC removed.
  EXPECT_EQ(classify_failure(AppError::context("Choose\x1b a file", IoError::from_errno(2))),
            (ApiFailure{ApiFailureKind::local(), "Choose a file"}));
}

TEST(ApiFailureDebug, NamesKindFirst) {
  // debug_string names the kind before the message; Http carries its status.
  EXPECT_EQ(debug_string({ApiFailureKind::http(404), "Gone"}), R"(ApiFailure { kind: Http(404), message: "Gone" })");
  EXPECT_EQ(debug_string({ApiFailureKind::local(), "x"}), R"(ApiFailure { kind: Local, message: "x" })");
}

}  // namespace
}  // namespace mirelo::api
