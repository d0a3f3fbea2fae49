// The "pty:data" payloads written directly against the JSON writer's text of the same events,
// built the old way (decode the chunk, make the object, write it), over chunks cut anywhere in
// the recordings of real programs and in random bytes full of controls, quotes and bad UTF-8.
#include "terminal/pty_data.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/screen_streams.hpp"
#include "sys/json.hpp"

namespace varnolt {
namespace {

// The payloads of a stream cut at the given points, the direct way and the JSON writer's way.
void expect_same_payloads(const std::string& name, const std::string& id, const std::string& stream,
                          std::uint32_t seed) {
  PtyDataPayloads direct(id);
  Utf8StreamDecoder decoder;
  auto reference = [&](std::string text) {
    Json payload = Json::object();
    payload["id"] = id;
    payload["data"] = std::move(text);
    return to_compact_json(payload);
  };
  std::mt19937 rng(seed);
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 300);
    std::string_view chunk(stream.data() + at, n);
    std::string got = direct.next(chunk);
    std::string want = reference(decoder.decode(chunk));
    if (got != want) {
      ADD_FAILURE() << name << ", bytes " << at << ".." << at + n << "\n  direct: " << got << "\n  writer: " << want;
      return;
    }
    ASSERT_TRUE(parse_json(got).has_value()) << got;
    at += n;
  }
  std::string rest = decoder.finish();
  auto last = direct.last();
  EXPECT_EQ(last.has_value(), !rest.empty()) << name;
  if (last) {
    EXPECT_EQ(*last, reference(rest)) << name;
  }
}

TEST(PtyDataPayloads, EqualTheJsonWritersTextOfTheSameEvents) {
  for (const std::string& name : testing::recording_names()) {
    std::string stream = testing::read_recording(VARNOLT_SOURCE_DIR, name);
    ASSERT_FALSE(stream.empty()) << name;
    expect_same_payloads(name, "c0ffee-01", stream, 1);
  }
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::string bytes;
    static const std::string kPieces[] = {
        "\"", "\\",   "\x1b[31m", "\r\n",         "\t",           "\b",       "\f",   "\x01", "\x7f", "é", "€",
        "😀", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF", "\xFF", "\x80", "a",    "/"};
    while (bytes.size() < 4000) {
      if (rng() % 3 == 0) {
        bytes += static_cast<char>(rng() % 256);
      } else {
        bytes += kPieces[rng() % std::size(kPieces)];
      }
    }
    expect_same_payloads("random bytes " + std::to_string(seed), "id \"é\\ \x01", bytes, seed);
  }
  // The most text per byte: controls only, each after a character cut short.
  std::string escapes;
  for (int i = 0; i < 2000; ++i) escapes += (i % 50 == 0) ? std::string("\xF0\x9F") : std::string(1, '\x01');
  expect_same_payloads("escapes after cut characters", "e", escapes, 7);
}

TEST(PtyDataPayloads, APayloadGatheredFromSeveralChunksEqualsTheWritersTextOfThemJoined) {
  for (const std::string& name : testing::recording_names()) {
    std::string stream = testing::read_recording(VARNOLT_SOURCE_DIR, name);
    PtyDataPayloads gathered("g");
    Utf8StreamDecoder decoder;
    std::mt19937 rng(3);
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t payload_end = std::min(stream.size(), at + 1 + rng() % 2000);
      Json want = Json::object();
      want["id"] = "g";
      want["data"] = decoder.decode(std::string_view(stream.data() + at, payload_end - at));
      while (at < payload_end) {
        std::size_t n = std::min<std::size_t>(payload_end - at, 1 + rng() % 300);
        gathered.add(std::string_view(stream.data() + at, n));
        at += n;
      }
      ASSERT_EQ(gathered.take(), to_compact_json(want)) << name << ", bytes up to " << payload_end;
    }
    EXPECT_EQ(gathered.last().has_value(), !decoder.finish().empty()) << name;
  }
}

TEST(PtyDataPayloads, ACharacterSplitAtTheEndOfOutputComesLast) {
  PtyDataPayloads payloads("s");
  EXPECT_EQ(payloads.next("ok\xE2\x82"), R"({"id":"s","data":"ok"})");
  EXPECT_EQ(payloads.last(), std::optional<std::string>(R"({"id":"s","data":")"
                                                        "\xEF\xBF\xBD"
                                                        R"("})"));
  EXPECT_EQ(payloads.last(), std::nullopt);
}

}  // namespace
}  // namespace varnolt
