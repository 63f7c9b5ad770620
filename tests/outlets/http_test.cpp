// The HTTP interface without sockets: requests as values, over a server on a host of fakes.
#include "outlets/http/api.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connections/serial_connection.hpp"
#include "tests/tools/scale_tool_fixture.hpp"

namespace tarn::http {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

/// 12.34 kg net and no tare.
constexpr std::string_view kWeighs = "\x02\x24\x30 001234000000\r";

class HttpTest : public tool::ScaleToolFixture {
 protected:
  void SetUp() override {
    Set(1, {"connection=serial", "protocol=continuous", "enabled=yes", "bidirectional=yes",
            "alias=Gate \"1\""});
    Set(4, {"connection=serial", "port=4", "protocol=generic", "type=fairbanks", "enabled=yes"});
    host.store.values["settings/lastfile"] = kFile;
    server.emplace(host, StartMode::EachScale);
    const WallClock clock = [] { return WallTime(); };
    source.emplace(*server, clock);
    audit.emplace(host, clock, "");
    api.emplace(Api::Parts{host.loop, *source, book, *audit, clock, {"1.0", "plant.scl"}});
    rights.commands.set(1).set(4);
    rights.hosts = {"plant"};
  }
  FakeSerialPort& Port(std::int16_t scale) {
    const auto connection = server->GetScale(scale)->Connection();
    return dynamic_cast<FakeSerialPort&>(*dynamic_cast<SerialConnection&>(*connection).SaxPort());
  }
  void Weigh() {
    Port(1).Deliver(kWeighs);
    host.loop.RunPending();
  }
  void Record() {
    ScaleEvent event;
    event.kind = ScaleEvent::Kind::PrintRecord;
    event.scale = 1;
    book.Enter(event);
  }

  Reply Ask(const std::string& method, std::string_view target, Request request = {}) {
    request.method = method;
    if (!ParseTarget(target, request)) request.fault = 400;
    if (request.host.empty()) request.host = "localhost:8080";
    request.peer = "peer";
    request.rights = std::make_shared<const Rights>(rights);
    std::optional<Reply> reply;
    api->Serve(std::move(request), [&reply](Reply answer) { reply = std::move(answer); });
    host.loop.RunPending();
    return reply.value_or(Reply{.status = 0});
  }
  std::string Body(std::string_view target) { return Ask("GET", target).body; }
  std::shared_ptr<EventReader> Listen(const std::string& query = "") {
    return Ask("GET", "/api/events" + query).events;
  }
  /// Takes it in pieces, so that every event is cut somewhere.
  static std::string Read(EventReader& reader) {
    std::string text;
    char piece[7];
    while (const std::size_t count = reader.Take(piece, sizeof piece)) text.append(piece, count);
    return text;
  }
  static int Count(const std::string& text, const std::string& word) {
    int count = 0;
    for (auto at = text.find(word); at != text.npos; at = text.find(word, at + 1)) ++count;
    return count;
  }

  std::optional<TarnScaleServer> server;
  std::optional<ServerSource> source;
  RecentWeighings book;
  std::optional<AuditLog> audit;
  std::optional<Api> api;
  Rights rights;
};

TEST_F(HttpTest, AReaderSeesThatAReloadHasTurnedAScaleOff) {
  Weigh();
  const auto reader = Listen("?scale=1");
  EXPECT_THAT(Read(*reader), HasSubstr(R"("quality":"good")"));
  Set(1, {"enabled=no"});
  server->Reload();
  host.loop.RunPending();
  EXPECT_THAT(Read(*reader), HasSubstr(R"("quality":"off")"));
}

TEST_F(HttpTest, EachRequestHasItsStatus) {
  struct Row {
    const char* method;
    std::string target;
    int status;
    const char* words;
    std::string body = {};
    std::string type = "application/json";
  };
  const std::string zero = "/api/scales/1/zero";
  const std::string preset = "/api/scales/1/preset-tare";
  const std::vector<Row> rows = {
      {"GET", "/", 200, ""},
      {"GET", "/api/server", 200, R"("title":"plant.scl","commands":[1,4])"},
      {"HEAD", "/api/scales", 200, "[{"},
      {"GET", "/api/scales/1", 200, R"("alias":"Gate \"1\"")"},
      {"GET", "/api/scales/%31", 200, R"("scale":1)"},
      {"GET", "/api/scales/33", 404, "no such path"},
      {"GET", "/api/scales/01", 404, ""},
      {"GET", "/api/scales/1/", 404, ""},
      {"GET", "/api/scales/-1", 404, ""},
      {"GET", "/api/scales/4294967297", 404, ""},
      {"GET", "/api/scales/1/line", 200, R"("counters":{"bytesIn":0)"},
      {"GET", "/api/scales?x=1", 400, "no parameter 'x'"},
      {"GET", "/api/scales/%4", 400, "cannot be read"},
      {"GET", "/api/scales/%00", 400, ""},
      {"GET", "/api/scales/%ff", 400, ""},
      {"GET", "http://localhost/", 400, ""},
      {"GET", "/api/records?limit=0", 400, "1 to 1000"},
      {"GET", "/api/records?limit=1001", 400, ""},
      {"GET", "/api/records?after=-1", 400, "number of a record"},
      {"GET", "/api/records?after=1&after=2", 400, ""},
      {"GET", "/api/records?after=99999999999999999999", 400, ""},
      {"GET", "/api/events?scale=33", 400, "1 to 32"},
      {"GET", "/api/events?as=walk", 400, "'run'"},
      {"HEAD", "/api/events", 405, "GET"},
      {"DELETE", "/api/scales", 405, "takes GET, HEAD"},
      {"GET", zero, 405, "takes POST"},
      {"POST", "/api/scales/1/one", 404, ""},
      {"POST", zero, 200, R"({"scale":1,"command":"zero","result":"given"})"},
      {"POST", zero, 200, "given", "{}"},
      {"POST", zero, 400, "no values", R"({"tare":1})"},
      {"POST", zero, 400, "no JSON object", "[]"},
      {"POST", zero, 400, "no JSON object", "{\"\xff\":1}"},
      {"POST", zero, 400, "Content-Type", "{}", "text/plain"},
      {"POST", preset, 200, "given", R"({"tare":2.5})", "Application/JSON; charset=utf-8"},
      {"POST", preset, 400, "tare", R"({"tare":"2.5"})"},
      {"POST", preset, 400, "", R"({"tare":1e999})"},
      {"POST", preset, 400, "tare"},
      {"POST", "/api/scales/4/zero", 409, "one-way"},
      {"POST", "/api/scales/2/zero", 403, "off"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + (" " + row.target) + " " + row.body);
    const Reply reply = Ask(row.method, row.target, {.contentType = row.type, .body = row.body});
    EXPECT_EQ(reply.status, row.status);
    EXPECT_THAT(reply.body, HasSubstr(row.words));
    EXPECT_EQ(reply.status >= 400, reply.body.starts_with("{\"error\":"));
  }
  EXPECT_THAT(Port(1).written, HasSubstr("Z"));
}

TEST_F(HttpTest, RightsOfAReader) {
  struct Row {
    const char* method;
    Request request;
    int status;
  };
  rights.token = "0123456789abcdef";
  rights.origins = {"https://board.example"};
  const std::string right = "bearer 0123456789abcdef";
  const std::vector<Row> rows = {
      {"GET", {}, 401},
      {"GET", {.authorization = "Bearer 0123456789abcdeF"}, 401},
      {"GET", {.authorization = "Bearer 0123456789abcdef0123456789abcdef"}, 401},
      {"GET", {.authorization = "Bearer "}, 401},
      {"GET", {.authorization = right}, 200},
      {"GET", {.host = "PLANT:80", .authorization = right}, 200},
      {"GET", {.host = "[::1]:80", .authorization = right}, 200},
      {"GET", {.host = "127.0.0.1.board.example", .authorization = right}, 421},
      {"GET", {.host = "192.168.1.1", .authorization = right}, 421},
      {"GET", {.host = "plant:http", .authorization = right}, 421},
      {"POST", {.origin = "http://localhost:8080", .authorization = right}, 200},
      {"POST", {.origin = "http://localhost:8081", .authorization = right}, 403},
      {"POST", {.origin = "null", .authorization = right}, 403},
      {"POST", {.origin = "https://board.example", .authorization = right}, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request.host + " " + row.request.origin + " " + row.request.authorization);
    const bool isGet = row.method == std::string("GET");
    const Reply reply = Ask(row.method, isGet ? "/api/scales" : "/api/scales/1/zero", row.request);
    EXPECT_EQ(reply.status, row.status);
    const bool isForeign = row.request.origin == "https://board.example";
    const bool isPermitted = std::ranges::any_of(
        reply.headers, [](const auto& h) { return h.first.starts_with("Acc"); });
    EXPECT_EQ(isPermitted, isForeign);
  }
  EXPECT_EQ(Ask("GET", "/").status, 200);  // the page, which asks for the token
  rights.takesAnyAddress = true;
  EXPECT_EQ(Ask("GET", "/api/scales", {.host = "192.168.1.1", .authorization = right}).status, 200);
}

TEST_F(HttpTest, CommandsAreInTheAudit) {
  Ask("POST", "/api/scales/1/preset-tare",
      {.contentType = "application/json", .body = R"({"tare":2.5})"});
  Ask("POST", "/api/scales/4/zero");
  Ask("POST", "/api/scales/2/print");
  const std::string start = "audit: 1970-01-01T00:00:00.000Z peer scale ";
  EXPECT_THAT(host.traces, ElementsAre(start + "1 preset-tare 2.5: given",
                                       testing::StartsWith(start + "4 zero: its connection is one"),
                                       start + "2 print: not allowed"));
  for (int i = 0; i < 2 * AuditLog::kMostDenied; ++i) Ask("POST", "/api/scales/2/print");
  EXPECT_LE(host.traces.size(), 3U + AuditLog::kMostDenied);
}

TEST_F(HttpTest, AWeightThatNoDataFollowsStays) {
  Port(4).Deliver("   12.50 kg   \r\n");
  host.loop.RunPending();
  EXPECT_EQ(server->GetScale(4)->WeightData()->NetWeight(), kNoDataText);
  EXPECT_THAT(Body("/api/scales/4"), HasSubstr(R"("quality":"good")"));
  EXPECT_THAT(Body("/api/scales/4"), HasSubstr(R"("net":12.5,)"));
  host.loop.Advance(60'000);
  EXPECT_THAT(Body("/api/scales/4"), HasSubstr(R"("quality":"stale")"));
}

TEST_F(HttpTest, AReaderOfEventsGetsTheNewestWeights) {
  const auto fast = Listen();
  const auto slow = Listen("?scale=1");
  const std::string first = Read(*fast);
  EXPECT_EQ(Count(first, "event: weight\n"), 2);
  EXPECT_THAT(first, HasSubstr(R"("net":null)"));
  int woken = 0;
  fast->OnReady([&woken] { ++woken; });
  for (int i = 0; i < 100; ++i) Weigh();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(Count(Read(*fast), R"("net":12.34)"), 1);
  const std::string late = Read(*slow);
  EXPECT_EQ(Count(late, "event: weight\n"), 1);
  EXPECT_THAT(late, HasSubstr(R"("net":12.34)"));
  EXPECT_EQ(Read(*slow), "");
  host.loop.Advance(EventStreams::kCommentInterval);
  EXPECT_THAT(Read(*slow), testing::StartsWith(":\n\n"));
}

TEST_F(HttpTest, RecordsThatAReaderMissedComeFirst) {
  for (int i = 0; i < 300; ++i) Record();
  Request again;
  again.lastEventId = "5";
  const auto behind = Ask("GET", "/api/events?after=290", again).events;
  const auto other = Listen("?scale=4&after=0");
  const auto live = Listen();
  for (int i = 0; i < 100; ++i) Record();
  const std::string text = Read(*behind);
  EXPECT_EQ(Count(text, "event: record\n"), 395);
  EXPECT_THAT(text, HasSubstr("id: 6\nevent: record\ndata: {\"number\":6,"));
  EXPECT_THAT(text, Not(HasSubstr("lost")));
  EXPECT_EQ(Count(Read(*live), "event: record\n"), 100);
  EXPECT_THAT(Read(*other), Not(HasSubstr("record")));
  // Only what the book itself has dropped is lost.
  for (std::size_t i = 0; i < RecentWeighings::kMost + 70; ++i) Record();
  const std::string rest = Read(*live);
  EXPECT_EQ(Count(rest, "event: record\n"), 1064);
  EXPECT_THAT(rest, HasSubstr("event: lost\ndata: {\"records\":6}"));
  EXPECT_THAT(Read(*Listen("?after=9999999")), HasSubstr("\nid: 1470\n"));  // of an earlier book
}

TEST_F(HttpTest, EventsAsRunPrintsThemAreBounded) {
  host.loop.RunPending();
  const auto reader = Listen("?as=run");
  EXPECT_THAT(Read(*reader), testing::StartsWith("retry: 2000\n\n"));
  Weigh();
  EXPECT_THAT(Read(*reader), HasSubstr("event: NewWeight\ndata: {\"time\":"));
  for (int i = 0; i < 2000; ++i) Weigh();
  const std::string text = Read(*reader);
  EXPECT_LT(text.size(), EventReader::kMostEvents + EventReader::kMostReadings);
  EXPECT_THAT(text, HasSubstr("event: Lost\ndata: "));
}

TEST_F(HttpTest, ReadersOfEventsAreCounted) {
  std::vector<std::shared_ptr<EventReader>> readers;
  while (readers.size() < Api::kMostReaders) readers.push_back(Listen());
  EXPECT_EQ(Ask("GET", "/api/events").status, 503);
  readers.pop_back();
  EXPECT_EQ(Ask("GET", "/api/events").status, 200);
  readers.front()->End();
  EXPECT_EQ(Read(*readers.front()), "");
}

TEST_F(HttpTest, RecordsArePaged) {
  for (int i = 0; i < 5; ++i) Record();
  EXPECT_THAT(Body("/api/records?limit=2"), HasSubstr(R"({"latest":5,"records":[{"number":4,)"));
  EXPECT_THAT(Body("/api/records?after=5"), HasSubstr(R"("records":[])"));
  EXPECT_THAT(Body("/api/records.csv?after=4"), HasSubstr("\n5,1970-01-01T00:00:00.000Z,1,"));
}

}  // namespace
}  // namespace tarn::http
