#pragma once

// A chat session without a terminal, for scenario tests of the chat core.
//
// `ChatScenario` owns an `App` whose monotonic clock the test moves, the
// terminal-pane state, and a `RequestSender` whose sink records every
// request the chat hands to the connection worker. The test plays the parts
// around the chat core:
//
//   the user     key(), press(), ctrl(), type() and paste() go through
//                handle_key_event / handle_paste_event at the scenario's
//                terminal size (`width` × `height`, 110 × 34 at first) and
//                give their redraw flag;
//   the clock    advance() moves App::now() (the reconnect delay);
//   the driver   tick() is the 3-second poll tick;
//   the worker   requests handed over are logged in order (sent(),
//                take_sent()) and wait for an answer (waiting()); with
//                `worker_running` false the hand-over is refused, as when
//                the worker has gone;
//   the service  reply() and fail() answer the oldest waiting request (or
//                the oldest of a kind) and apply the response through
//                apply_worker_response, giving its redraw flag; respond()
//                applies a response to any request; serve() answers every
//                waiting request, also those sent while answering, through
//                a scripted function.
//
// The builders below make the service's records and failures as the
// request task delivers them.
//
//   ChatScenario s;
//   s.reply("chats", json::array({conversation("7", "Design")}));
//   s.type("hello");
//   s.press(term::KeyCode::Enter);
//   ASSERT_EQ(s.waiting().size(), 1u);
//   EXPECT_EQ(s.waiting().front().kind, "send");
//
// Without demo mode the scenario starts as a signed-in session does once
// the driver has copied the account id: `app.user_id` is "1" and nothing
// has been sent yet (the driver's first "chats" request is the test's to
// make, with start()).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_failure.hpp"
#include "api/request_task.hpp"
#include "app/app_state.hpp"
#include "app/key_handling.hpp"
#include "app/poll.hpp"
#include "app/requests.hpp"
#include "app/responses.hpp"
#include "app/terminal_pane.hpp"
#include "base/text.hpp"
#include "term/events.hpp"

namespace mirelo::testing {

using Reply = std::expected<nlohmann::json, api::ApiFailure>;

// The failures as the request task classifies them.
inline api::ApiFailure transport_failure() {
  return api::ApiFailure{api::ApiFailureKind::transport(), api::kTransportMessage};
}
inline api::ApiFailure http_failure(std::uint16_t status, std::string text = "The service refused the request.") {
  return api::ApiFailure{api::ApiFailureKind::http(status), std::move(text)};
}
inline api::ApiFailure local_failure(std::string text) {
  return api::ApiFailure{api::ApiFailureKind::local(), std::move(text)};
}

// A conversation record.
inline nlohmann::json conversation(std::string id, std::string title, std::string mode = "smart") {
  return nlohmann::json{{"id", std::move(id)}, {"title", std::move(title)}, {"mode", std::move(mode)}};
}

// A message record from member 2 (the scenario's user is 1).
inline nlohmann::json message(std::int64_t id, std::string text,
                              std::string created_at = "2024-05-01T10:00:00Z", std::int64_t sender = 2) {
  return nlohmann::json{{"id", id},
                        {"text", std::move(text)},
                        {"created_at", std::move(created_at)},
                        {"sender", {{"id", sender}, {"display_name", "Member " + std::to_string(sender)}}}};
}

// A readable item that only has its id (a reply target, an overlay's item).
inline app::ReadableItem item_with_id(std::string id) {
  app::ReadableItem item;
  item.id = std::move(id);
  return item;
}

// A message page with `results` and the given extra members (cursors,
// `has_older`, update arrays).
inline nlohmann::json page(std::vector<nlohmann::json> results, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json out = extra.is_object() ? std::move(extra) : nlohmann::json::object();
  out["results"] = std::move(results);
  return out;
}

class ChatScenario {
 public:
  explicit ChatScenario(bool demo = false, std::string display_name = "Ada")
      : app(std::move(display_name), demo, [this] { return now_; }),
        requests([this](app::WorkerRequest request) {
          if (!worker_running) return false;
          sent_.push_back(request);
          waiting_.push_back(std::move(request));
          return true;
        }) {
    if (!demo) app.user_id = "1";
  }
  ChatScenario(const ChatScenario&) = delete;
  ChatScenario& operator=(const ChatScenario&) = delete;

  // --- the clock
  app::MonotonicTime now() const { return now_; }
  void advance(app::MonotonicClock::duration by) { now_ += by; }

  // --- the user
  bool key(term::KeyEvent event) { return app::handle_key_event(context(), event); }
  bool press(term::KeyCode code, term::KeyModifiers modifiers = term::kNone) {
    return key(term::KeyEvent::key(code, modifiers));
  }
  bool ctrl(char32_t c) { return key(term::KeyEvent::character(c, term::kControl)); }
  // Each character of `text` as a key press ("\n" is typed as Shift+Enter).
  bool type(std::string_view text) {
    bool redraw = false;
    for (char32_t c : decode_utf8(text)) {
      redraw = (c == U'\n' ? press(term::KeyCode::Enter, term::kShift) : key(term::KeyEvent::character(c))) || redraw;
    }
    return redraw;
  }
  bool paste(std::string text) { return app::handle_paste_event(context(), std::move(text)); }

  // --- the driver
  // The first request of a signed-in session.
  void start() { app::request_for_selected_conversation(app, requests, "chats", "chats/"); }
  // The 3-second tick.
  void tick() { app::poll_selected_conversation(app, requests); }

  // --- the requests handed to the worker
  const std::vector<app::WorkerRequest>& sent() const { return sent_; }
  // The log since the last call, emptied.
  std::vector<app::WorkerRequest> take_sent() { return std::exchange(sent_, {}); }
  std::deque<app::WorkerRequest>& waiting() { return waiting_; }
  // Forgets the waiting requests without answering them (their in-flight
  // counts stay raised, as for a request that never answers).
  void drop_waiting() { waiting_.clear(); }

  // --- the service
  bool reply(nlohmann::json value) { return answer_next({}, std::move(value)); }
  bool reply(std::string_view kind, nlohmann::json value) { return answer_next(kind, std::move(value)); }
  bool fail(api::ApiFailure failure) { return answer_next({}, std::unexpected(std::move(failure))); }
  bool fail(std::string_view kind, api::ApiFailure failure) {
    return answer_next(kind, std::unexpected(std::move(failure)));
  }
  // Applies the response to `request` (waiting or not).
  bool respond(const app::WorkerRequest& request, Reply result) {
    return app::apply_worker_response(
        app, app::WorkerResponse{request.conversation_id, request.kind, request.argument, request.lane, std::move(result)});
  }
  // Answers every waiting request in order, and those sent meanwhile, with
  // `service`; gives the number answered.
  std::size_t serve(const std::function<Reply(const app::WorkerRequest&)>& service) {
    std::size_t answered = 0;
    while (!waiting_.empty()) {
      app::WorkerRequest request = std::move(waiting_.front());
      waiting_.pop_front();
      respond(request, service(request));
      ++answered;
    }
    return answered;
  }

  // --- short cuts
  // The selected conversation's draft (created when missing).
  app::Draft& draft() { return app.drafts[app.selected_conversation_id()]; }
  // Lists the conversations as a foreground "chats" reply would.
  bool list(std::vector<nlohmann::json> conversations) {
    app::WorkerRequest request{"", "chats", "chats/", "", std::nullopt, api::HttpMethod::Get, app::RequestLane::Foreground};
    return respond(request, nlohmann::json(std::move(conversations)));
  }

  app::App app;
  app::TerminalPane pane;
  app::RequestSender requests;
  std::uint16_t width = 110;
  std::uint16_t height = 34;
  bool worker_running = true;

 private:
  app::InputContext context() { return app::InputContext{app, pane, requests, width, height}; }

  bool answer_next(std::string_view kind, Reply result) {
    auto it = waiting_.begin();
    while (it != waiting_.end() && !kind.empty() && it->kind != kind) ++it;
    if (it == waiting_.end()) {
      ADD_FAILURE() << "no waiting request" << (kind.empty() ? std::string() : " of kind " + std::string(kind));
      return false;
    }
    app::WorkerRequest request = std::move(*it);
    waiting_.erase(it);
    return respond(request, std::move(result));
  }

  app::MonotonicTime now_ = app::MonotonicTime(std::chrono::hours(1));
  std::vector<app::WorkerRequest> sent_;
  std::deque<app::WorkerRequest> waiting_;
};

}  // namespace mirelo::testing
