// The connection worker against the fake service (a real HTTP server on
// 127.0.0.1 started as a process of its own).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/endpoints.hpp"
#include "api/request_task.hpp"
#include "api/connection_worker.hpp"
#include "support/deadline.hpp"
#include "support/must.hpp"

// Declared so that posix_spawnp can hand the test's own environment to the fake service.
extern char** environ;

namespace mirelo::api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using mirelo::testing::eventually;
using mirelo::testing::must;
using mirelo::testing::must_hold;

// Reads the whole file as bytes; when the file cannot be opened nothing is inserted, so the result
// is an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the fake service as a child for the length of one test: it writes the script, starts the
// service with its standard input on a pipe, and waits for the port it listens on; closing that
// pipe in the destructor is how the child is told to stop.
class FakeServiceProcess {
 public:
  FakeServiceProcess(const fs::path& dir, const json& script) : dir_(dir) {
    // Written before the spawn, because the service is given the script's path on its command
    // line.
    std::ofstream(dir / "script.json") << script.dump();
    int pipe_fds[2];
    // O_CLOEXEC keeps the write end out of the child; the dup2 below gives the child a copy of the
    // read end as fd 0, and that copy does not keep the flag, so the child holds only the read end
    // and sees end of input once the parent closes its write end.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    std::string program = "python3";
    std::string source = (fs::path(MIRELO_TESTS_DIR) / "fake_service" / "fake_service.py").string();
    std::string script_path = (dir / "script.json").string();
    std::string records_path = (dir / "records.jsonl").string();
    std::string port_path = (dir / "port").string();
    // Python's -B keeps it from writing bytecode files next to the service's source.
    std::vector<std::string> args = {program, "-B", source, "--script", script_path, "--records", records_path,
                                     "--port-file", port_path};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // On a failed spawn pid_ stays -1, so the wait for the port is skipped, ok() is false and the
    // destructor has nothing to reap.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    // The only writer to the child's stdin; it stays open for as long as the service should run.
    stdin_fd_ = pipe_fds[1];
    // The port file is written whole (renamed into place) once it listens.
    const bool listening = pid_ > 0 && eventually([&] { return fs::exists(dir / "port") || ended(); });
    // The port is read only if the file exists; a child that ended first, or a wait that ran out,
    // leaves port_ at 0.
    port_ = listening && fs::exists(dir / "port") ? std::stoi(read_file(dir / "port")) : 0;
  }
  // The pipe is closed before the wait, since the close is what ends the child.
  ~FakeServiceProcess() {
    ::close(stdin_fd_);
    // Closing its standard input ends it; kill it if it lingers.
    if (pid_ > 0 && !eventually([&] { return ended(); })) {
      // Only reached when the child outlives the wait; SIGKILL cannot be caught, and waitpid then
      // reaps it.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool ok() const { return port_ > 0; }
  // One JSON value per line of records.jsonl, in the order the service wrote them; a missing file
  // yields no records.
  std::vector<json> records() const {
    std::vector<json> out;
    std::istringstream lines(read_file(dir_ / "records.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
    return out;
  }

 private:
  // Whether the process has ended (and was reaped).
  bool ended() {
    // A pid of -1 means never started or already reaped.
    if (pid_ <= 0) return true;
    // WNOHANG returns 0 while the child is still running; any other result, an error included,
    // counts as ended.
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return false;
    // Cleared after reaping so the pid is not waited on again.
    pid_ = -1;
    return true;
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// Header names are compared after lowering the recorded one, so the name passed in must already be
// lowercase; "<absent>" tells a missing header apart from one sent with an empty value.
std::string header(const json& record, std::string_view name) {
  for (const auto& pair : record["headers"]) {
    std::string key = pair[0];
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    if (key == name) return pair[1];
  }
  return "<absent>";
}

class WorkerService : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the Xs in place and returns the same buffer, which dir_ copies.
    char pattern[] = "/tmp/mirelo-worker-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // The worker goes first, while the service it talks to is still up; the directory goes last,
    // after the service has stopped writing its records there.
    worker_.reset();
    service_.reset();
    fs::remove_all(dir_);
  }

  // The steps below end the test when they fail (an ASSERT would end only
  // the step, and the test would go on without a service or a worker).
  void start(const json& script, std::string token = "tok", std::string account = "42") {
    // The service is always given the fixture's fresh directory, so each test's script, records
    // and port file start empty.
    service_ = std::make_unique<FakeServiceProcess>(dir_, script);
    must_hold(service_->ok(), "the fake service did not start");
    // The origin carries the port the service picked, read from its port file.
    start_worker(service_->origin(), std::move(token), std::move(account));
  }
  void start_worker(const std::string& origin, std::string token = "tok", std::string account = "42") {
    // The account is set after the client is built; tests pass one with a line break to see it
    // refused.
    auto client = must(api::new_api_client(origin, token), "the API client");
    client.account_id = std::move(account);
    worker_ = std::make_unique<ConnectionWorker>();
    must(worker_->start(client), "the worker's start");
    // The sender is kept so that requests can be pushed after start.
    sender_ = worker_->sender();
  }

  void send(std::string kind, std::string path, HttpMethod method = HttpMethod::Get,
            std::optional<json> body = std::nullopt, std::string conversation = "c1") {
    // Every request carries the argument "arg"; the tests check that each response gives it back.
    must_hold(sender_.push(WorkerRequest{std::move(conversation), std::move(kind), std::move(path), "arg",
                                         std::move(body), method, RequestLane::Foreground}),
              "the worker took no request");
  }

  // Waits on the response fd as the session driver does; ends the test when
  // fewer than `count` come.
  std::vector<WorkerResponse> responses(std::size_t count) {
    // Collects responses until `count` have come or eventually gives up.
    std::vector<WorkerResponse> out;
    eventually([&] {
      // A 100 ms poll keeps each try short so that eventually can check again; the queue is
      // drained whether or not the fd was readable.
      pollfd fd{worker_->response_fd(), POLLIN, 0};
      ::poll(&fd, 1, 100);
      while (auto response = worker_->try_pop_response()) out.push_back(std::move(*response));
      return out.size() >= count;
    });
    must_hold(out.size() >= count, std::to_string(out.size()) + " of " + std::to_string(count) + " responses came");
    // Responses beyond `count` that came in the same drain make this fail, while the test itself
    // goes on.
    EXPECT_EQ(out.size(), count);
    return out;
  }
  WorkerResponse one_response() { return responses(1).front(); }

  // Every route sits under the API prefix, so the scripts name only the part after it.
  static json route(const std::string& method, const std::string& target, json replies) {
    return {{"method", method}, {"target", "/api/v1/terminal/" + target}, {"replies", std::move(replies)}};
  }

  fs::path dir_;
  std::unique_ptr<FakeServiceProcess> service_;
  std::unique_ptr<ConnectionWorker> worker_;
  RequestSender sender_;
};

TEST_F(WorkerService, IdsStayInsideTheirPathSegment) {
  // A single default reply answers every request that reaches the service.
  start({{"default", {{"status", 200}, {"json", {{"ok", true}}}}}});
  // The ids are escaped within their segment: "../../me" reaches the service as "..%2F..%2Fme" and
  // "x?y#z" as "x%3Fy%23z".
  send("action", api::endpoints::edit_message("../../me", "x?y#z").path, HttpMethod::Patch, json{{"text", "t"}});
  send("action", api::endpoints::confirm_action("a/b").path, HttpMethod::Post);
  // The only request missing from the targets below, so this is the one refused locally.
  send("action", api::endpoints::rename_chat("..").path, HttpMethod::Patch, json{{"title", "t"}});
  auto got = responses(3);
  int refused = 0;
  for (const auto& response : got) {
    EXPECT_EQ(response.argument, "arg");
    if (!response.result) {
      ++refused;
      EXPECT_EQ(response.result.error().kind, api::ApiFailureKind::local());
    }
  }
  EXPECT_EQ(refused, 1);
  std::set<std::string> targets;
  for (const auto& record : service_->records()) targets.insert(record["target"].get<std::string>());
  EXPECT_EQ(targets, (std::set<std::string>{"/api/v1/terminal/chats/..%2F..%2Fme/messages/x%3Fy%23z/",
                                            "/api/v1/terminal/assistant-actions/a%2Fb/confirm/"}));
}

TEST_F(WorkerService, HeaderValueWithALineBreakIsRefusedLocally) {
  // The account header would carry CR LF; the request is refused before any byte is sent, so the
  // service records nothing.
  start({{"default", {{"status", 200}, {"json", nullptr}}}}, "tok", "42\r\nx-evil: 1");
  send("chats", "chats/");
  auto response = one_response();
  ASSERT_FALSE(response.result);
  EXPECT_EQ(response.result.error().kind, api::ApiFailureKind::local());
  EXPECT_TRUE(service_->records().empty());
}

TEST_F(WorkerService, AnswersComeInTheOrderTransfersFinish) {
  start({{"routes",
          {route("GET", "chats/slow/messages/", {{{"status", 200}, {"body", "{"}, {"stall", true}}}),
           route("GET", "chats/", {{{"status", 200}, {"json", {{"results", json::array()}}}}}),
           route("POST", "chats/c1/messages/", {{{"status", 404}, {"json", {{"detail", "Gone"}}}}})}}});
  // This route sends part of its body and then stalls, so no response for it ever comes and only
  // two are waited for.
  send("messages", "chats/slow/messages/");
  // An empty conversation id is given back unchanged in the response.
  send("chats", "chats/", HttpMethod::Get, std::nullopt, "");
  send("send", "chats/c1/messages/", HttpMethod::Post, json{{"text", "hi"}});
  auto got = responses(2);
  ASSERT_EQ(got.size(), 2u);
  std::map<std::string, WorkerResponse> by_kind;
  for (auto& response : got) by_kind.emplace(response.kind, response);
  ASSERT_TRUE(by_kind.count("chats") && by_kind.count("send"));
  EXPECT_EQ(*by_kind["chats"].result, (json{{"results", json::array()}}));
  EXPECT_EQ(by_kind["chats"].conversation_id, "");
  // The 404's detail "Gone" becomes the message "Gone (HTTP 404)".
  EXPECT_EQ(by_kind["send"].result.error(), (api::ApiFailure{api::ApiFailureKind::http(404), "Gone (HTTP 404)"}));
  auto records = service_->records();
  auto sent = std::find_if(records.begin(), records.end(), [](const json& r) { return r["method"] == "POST"; });
  ASSERT_NE(sent, records.end());
  EXPECT_EQ((*sent)["body"], R"({"text":"hi"})");
  EXPECT_EQ(header(*sent, "authorization"), "Bearer tok");
  EXPECT_EQ(header(*sent, "x-mirelo-account"), "42");
  EXPECT_EQ(header(*sent, "content-type"), "application/json");
  // The stalled transfer is still running; closing does not wait for it.
  worker_->close();
}

TEST_F(WorkerService, DownloadsCreateANewFileOnlyAfterSuccess) {
  const std::string id = "3F2B0C1E-aaaa-4bbb-8ccc-0123456789ab";
  // Empty token and account, so the headers sent on attachment requests can be checked with empty
  // values.
  start({{"routes", {route("GET", "chats/c1/attachments/" + id + "/", {{{"status", 200}, {"body", "file bytes"}}}),
                     route("GET", "chats/c1/attachments/00000000-0000-4000-8000-000000000000/",
                           {{{"status", 404}, {"json", {{"detail", "No such attachment"}}}}})}}},
        "", "");
  fs::path existing = dir_ / "existing";
  std::ofstream(existing) << "keep me";
  // A download's path argument holds the attachment id and the target path, separated by one
  // space; this id has uppercase hex digits.
  send("download", id + " " + (dir_ / "new file").string());
  auto done = one_response();
  ASSERT_TRUE(done.result) << done.result.error().message();
  // 10 is the length of "file bytes", the body the route returns.
  EXPECT_EQ(*done.result, (json{{"bytes", 10}, {"downloaded", true}}));
  EXPECT_EQ(read_file(dir_ / "new file"), "file bytes");
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "new file").c_str(), &info), 0);
  // The new file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  struct Case {
    std::string path;
    std::string message;
  };
  // In order: an existing file is kept, an empty path after the space is refused with the same
  // message, a 404 leaves no file, an id that is not a UUID is refused, and an id with no path
  // gets the usage text.
  const Case cases[] = {
      {id + " " + existing.string(), api::kDownloadExistsMessage},
      {id + " ", api::kDownloadExistsMessage},
      {"00000000-0000-4000-8000-000000000000 " + (dir_ / "missing").string(), "No such attachment (HTTP 404)"},
      {"not-a-uuid " + (dir_ / "x").string(), "Choose an attachment ID shown in this conversation"},
      {id, "Use /download ATTACHMENT_ID PATH"},
  };
  for (const auto& c : cases) {
    send("download", c.path);
    auto response = one_response();
    ASSERT_FALSE(response.result) << c.path;
    EXPECT_EQ(response.result.error().message(), c.message);
  }
  EXPECT_EQ(read_file(existing), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // Both headers always go out on attachment requests, even empty.
  auto records = service_->records();
  ASSERT_FALSE(records.empty());
  // The record of the first download; an empty token still gives "Bearer " with its trailing
  // space.
  EXPECT_EQ(header(records[0], "authorization"), "Bearer ");
  EXPECT_EQ(header(records[0], "x-mirelo-account"), "");
  EXPECT_EQ(records[0]["target"], "/api/v1/terminal/chats/c1/attachments/" + id + "/");
}

TEST_F(WorkerService, UnfinishedDownloadLeavesNoFileWhenTheChatEnds) {
  const std::string id = "3f2b0c1e-aaaa-4bbb-8ccc-0123456789ab";
  start({{"default", {{"status", 200}, {"body", "partial"}, {"stall", true}}}});
  fs::path target = dir_ / "download";
  send("download", id + " " + target.string());
  // Seven bytes is the length of "partial", so the file exists and the transfer has stalled
  // partway when the worker is closed.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::file_size(target, ec) == 7;
  })) << "the download did not start";
  worker_->close();
  EXPECT_FALSE(fs::exists(target));
  // Closing drops the stalled download without posting a response for it.
  EXPECT_FALSE(worker_->try_pop_response());
}

TEST_F(WorkerService, UploadSendsOneFilePartWithoutContentType) {
  // A 201 with JSON counts as success, and the parsed JSON becomes the result.
  start({{"default", {{"status", 201}, {"json", {{"id", "att-1"}, {"name", "a \"b\".txt"}}}}}});
  fs::path file = dir_ / "a \"b\".txt";
  // The CR LF inside the file is kept byte for byte in the part's body.
  std::ofstream(file) << "hello\r\n";
  send("upload", file.string());
  auto response = one_response();
  ASSERT_TRUE(response.result) << response.result.error().message();
  EXPECT_EQ((*response.result)["id"], "att-1");
  auto record = service_->records().at(0);
  EXPECT_EQ(record["target"], "/api/v1/terminal/chats/c1/attachments/");
  std::string type = header(record, "content-type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The boundary is everything after the first '=' in the content type.
  std::string boundary = type.substr(type.find('=') + 1);
  // The quotes in the file name are sent as %22; the file's own bytes are followed by the CR LF
  // that comes before the closing boundary.
  EXPECT_EQ(record["body"], "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a %22b%22.txt\"\r\n\r\n"
                                "hello\r\n\r\n--" + boundary + "--\r\n");
}

TEST_F(WorkerService, UnreachableServiceIsTransportForEveryKind) {
  // Nothing listens on port 1 of the loopback address, so every request fails to connect.
  start_worker("http://127.0.0.1:1");
  fs::path file = dir_ / "f";
  std::ofstream(file) << "x";
  send("chats", "chats/");
  send("upload", file.string());
  send("download", "3f2b0c1e-aaaa-4bbb-8ccc-0123456789ab " + (dir_ / "d").string());
  for (const auto& response : responses(3)) {
    ASSERT_FALSE(response.result);
    EXPECT_EQ(response.result.error(),
              (api::ApiFailure{api::ApiFailureKind::transport(), api::kTransportMessage}));
  }
  // A failed download creates no file at its target.
  EXPECT_FALSE(fs::exists(dir_ / "d"));
}

TEST(ReadUploadFile, ReadsAtMostTheLimitPlusOneByte) {
  char pattern[] = "/tmp/mirelo-upload-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  std::ofstream(dir / "exact") << "0123456789";
  std::ofstream(dir / "over") << "0123456789A";
  // With a limit of 10, a 10-byte file is read whole and an 11-byte one is refused.
  auto exact = api::read_upload_file(dir / "exact", 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->bytes, "0123456789");
  EXPECT_EQ(exact->file_name, "exact");
  auto over = api::read_upload_file(dir / "over", 10);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), api::kUploadLimitMessage);
  EXPECT_FALSE(api::read_upload_file(dir / "missing", 10));
  // A path without a file name is a folder.
  EXPECT_EQ(api::read_upload_file(dir / "..", 1 << 20).error().message(), api::kNotRegularFileMessage);

  fs::remove_all(dir);
}

TEST(ReadUploadFile, OnlyRegularFilesAreTakenAndNothingElseIsWaitedFor) {
  char pattern[] = "/tmp/mirelo-upload-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  std::ofstream(dir / "notes.txt") << "notes";
  fs::create_symlink(dir / "notes.txt", dir / "link");
  // A FIFO whose writer holds it open and never writes: reading it would
  // wait for ever.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening the FIFO read-write does not wait for a peer, and it leaves a writer holding it open
  // that never writes.
  int writer = ::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "socket").c_str());
  // Binding creates the socket's file in the directory.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir / "folder");

  // A FIFO, a character device, a socket and a folder: each is refused both by the type check and
  // by the read.
  for (fs::path other : {dir / "fifo", fs::path("/dev/zero"), dir / "socket", dir / "folder"}) {
    SCOPED_TRACE(other);
    auto checked = api::check_upload_type(other);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), api::kNotRegularFileMessage);
    auto read = api::read_upload_file(other);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), api::kNotRegularFileMessage);
  }
  // A regular file, also behind a link, passes; a missing one is left to
  // the read, which names the system's error.
  EXPECT_TRUE(api::check_upload_type(dir / "notes.txt"));
  EXPECT_TRUE(api::check_upload_type(dir / "link"));
  // The type check lets a missing path through, so the read can report the system's own error.
  EXPECT_TRUE(api::check_upload_type(dir / "missing"));
  auto linked = api::read_upload_file(dir / "link");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->bytes, "notes");
  // The file name is the link's own name, not its target's.
  EXPECT_EQ(linked->file_name, "link");
  EXPECT_EQ(api::read_upload_file(dir / "missing").error().message(), "No such file or directory (os error 2)");
  ::close(writer);
  ::close(listener);
  fs::remove_all(dir);
}

// The path named a regular file when it was looked at, and something else
// by the time it was opened: what was opened is refused, not read.
TEST(ReadUploadFile, WhatWasOpenedIsCheckedAgain) {
  char pattern[] = "/tmp/mirelo-upload-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  // A FIFO without a writer reads as an empty file; /dev/zero never ends.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (fs::path other : {dir / "fifo", fs::path("/dev/zero")}) {
    SCOPED_TRACE(other);
    // O_NONBLOCK lets the FIFO be opened for reading without a writer; the check then has to come
    // from the descriptor, not from the path.
    const int source = ::open(other.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(source, 0);
    // The name says "notes.txt", yet what is refused is the descriptor's actual type.
    auto read = api::read_opened_upload(source, "notes.txt", 10);
    ::close(source);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), api::kNotRegularFileMessage);
  }
  fs::remove_all(dir);
}

TEST(ConnectionWorker, ClosedWorkerGivesNoResponses) {
  ConnectionWorker worker;
  // The response fd exists as soon as the worker is built, before any start.
  EXPECT_GE(worker.response_fd(), 0);
  worker.close();
  // A second close is allowed and still leaves no responses.
  worker.close();
  EXPECT_FALSE(worker.try_pop_response());
}

}  // namespace
}  // namespace mirelo::api
