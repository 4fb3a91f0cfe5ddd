// The shared queue against a real redis-server on 127.0.0.1.
#include "platform/queue/queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ports.h"
#include "tests/support/ftp_server.h"
#include "tests/support/redis_server.h"

namespace ss {
namespace {

// Each accepted text must also survive a round trip: formatted with the password shown, it parses
// back to an equal address, and formatted with the password hidden, the password text does not
// appear in it. For a refused text, only a fragment of the refusal message is checked.
TEST(QueueAddressTest, ParsesWhatItTakesAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    QueueAddress want;
    // A fragment that the refusal message must contain. It is empty for accepted texts, where it
    // is never read.
    const char* why;  // a part of the refusal
  };
  // The accepted cases cover these rules: the scheme is matched without regard to case, "%40"
  // decodes to "@", and only the first colon before "@" splits the user from the password, so
  // "pw:x" stays whole. IPv6 brackets are dropped from the host, and a bare trailing "/" leaves
  // database 0. The "rediss" scheme is refused in both spellings.
  const Case cases[] = {
      {"redis://localhost", true, {"localhost", 6379, "", "", false, 0}, ""},
      {"REDIS://cache.example:7000/3", true, {"cache.example", 7000, "", "", false, 3}, ""},
      {"redis://:s%40cret@10.0.0.5", true, {"10.0.0.5", 6379, "", "s@cret", true, 0}, ""},
      {"redis://ann:pw:x@h/", true, {"h", 6379, "ann", "pw:x", true, 0}, ""},
      {"redis://[::1]:6380/2", true, {"::1", 6380, "", "", false, 2}, ""},
      {"http://localhost", false, {}, "redis://"},
      {"redis://", false, {}, "no host"},
      {"redis://host:0", false, {}, "no port"},
      {"redis://host:65536", false, {}, "no port"},
      {"redis://host:", false, {}, "port after"},
      {"redis://host/x", false, {}, "/DATABASE"},
      {"redis://host/1?x=1", false, {}, "/DATABASE"},
      {"redis://pw@host", false, {}, ":PASSWORD@"},
      {"redis://:%zz@host", false, {}, "hexadecimal"},
      {"redis://:%4@host", false, {}, "hexadecimal"},
      {"redis://ho st", false, {}, "no host name"},
      {"redis://[::1", false, {}, "lacks"},
      {"redis://[zz]", false, {}, "no IPv6"},
      {"redis://[::1]x", false, {}, ":PORT"},
      {"rediss://h:6380", false, {}, "no TLS"},
      {"REDISS://:pw@h", false, {}, "tunnel"},
  };
  for (const Case& c : cases) {
    QueueAddress a;
    std::string why;
    // This is an ASSERT, so a text wrongly accepted or refused stops the test before `a` or `why`
    // is read as if the answer were right.
    ASSERT_EQ(ParseQueueAddress(c.text, &a, &why), c.ok) << c.text << ": " << why;
    if (!c.ok) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
      continue;
    }
    EXPECT_EQ(a, c.want) << c.text;
    QueueAddress again;
    // Passing a null `why` is allowed here. The parse must still succeed on the formatted text.
    ASSERT_TRUE(ParseQueueAddress(FormatQueueAddress(a, false), &again, nullptr)) << FormatQueueAddress(a, false);
    EXPECT_EQ(again, a);
    if (a.hasPassword) {
      // For example, with the password "s@cret", the hidden form must not contain "s@cret"
      // anywhere.
      EXPECT_EQ(FormatQueueAddress(a, true).find(a.password), std::string::npos);
    }
  }
}

// Masking works on the raw text, so it also covers texts that fail to parse. Whatever stands
// before the last "@" of the authority counts as the password, even with no colon ("s3cret@h:0")
// or with an "@" inside it ("p@ss:w"). An "@" after the path's "/" is left alone, and text with no
// scheme comes back unchanged.
TEST(QueueAddressTest, TextsGivenAsAddressesShowNoPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"redis://ann:s3cret@h:1/2", "redis://ann:***@h:1/2"},
      {"redis://:s3cret@h", "redis://:***@h"},
      {"redis://s3cret@h:0", "redis://***@h:0"},
      {"redis://ann:p@ss:w@h/x", "redis://ann:***@h/x"},
      {"rediss://ann:s3cret@h", "rediss://ann:***@h"},
      {"redis://h:1/a@b", "redis://h:1/a@b"},
      {"not an address @ all", "not an address @ all"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(MaskQueueAddressText(text), shown) << text;
}

// Only the canonical form decodes. The number must be positive with no leading zero and must fit
// in 64 bits (twenty nines do not), a tab must follow it, and the target must be non-empty, free
// of control characters, and at most kMaxQueueTarget bytes, with exactly that many allowed.
TEST(QueueItemTest, DecodesOnlyWhatEncodingGives) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"1\thttp://a/", true},
      {"42\t/srv/pages/x.html", true},
      {"0\thttp://a/", false},
      {"01\thttp://a/", false},
      {"-1\thttp://a/", false},
      {"1\t", false},
      {"1 http://a/", false},
      {"1\thttp://a/\nb", false},
      {"99999999999999999999\tx", false},
      {"1\t" + std::string(kMaxQueueTarget, 'a'), true},
      {"1\t" + std::string(kMaxQueueTarget + 1, 'a'), false},
  };
  for (const Case& c : cases) {
    QueueItem item;
    ASSERT_EQ(DecodeQueueItem(c.text, &item), c.ok) << c.text.substr(0, 40);
    if (c.ok) {
      // Every accepted text encodes back byte for byte, so each item has a single text on the
      // server.
      EXPECT_EQ(EncodeQueueItem(item), c.text);
    }
  }
  // The `error` field is left empty. The two results are compared through their encoded text,
  // since QueueResult declares no equality operator.
  QueueResult r{7, "http://a/", true, 0, "/out/A.png", 1234, "m:1", "2024-01-02T03:04:05Z", 1.5}, back;
  ASSERT_TRUE(DecodeQueueResult(EncodeQueueResult(r), &back));
  EXPECT_EQ(EncodeQueueResult(back), EncodeQueueResult(r));
  // The refused texts are empty text, a JSON array, an object missing the other fields, and a
  // number given as a string.
  for (const char* bad : {"", "[]", "{\"number\":1}", "{\"number\":\"1\",\"target\":\"x\"}"})
    EXPECT_FALSE(DecodeQueueResult(bad, &back)) << bad;
}

// Google Test builds a new fixture for each test, so each test gets its own RedisServer object and
// a connection opened in SetUp. The tests expect numbering to start at 1, so they rely on the
// server holding no queue keys at first.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.why();
    ASSERT_TRUE(ParseQueueAddress(server_.Url(), &address_, nullptr));
    ASSERT_EQ(queue_.Connect(address_, 5000), S_OK) << queue_.why();
  }
  QueueCounts Counts() {
    QueueCounts c;
    EXPECT_EQ(queue_.Counts(&c), S_OK) << queue_.why();
    return c;
  }
  // A missing item fails the test without stopping it. The helper then returns a default item, so
  // later checks still run.
  QueueItem Take(const std::string& worker, int leaseMs = 30000) {
    std::optional<QueueItem> item;
    EXPECT_EQ(queue_.Take(worker, leaseMs, &item), S_OK) << queue_.why();
    EXPECT_TRUE(item.has_value());
    return item.value_or(QueueItem{});
  }
  // A failed result carries exit code 2, no file and size -1. The time is any text, since only its
  // presence matters here.
  QueueResult Result(const QueueItem& item, const std::string& worker, bool ok) {
    return {item.number, item.target, ok, ok ? 0 : 2, ok ? "/out/x.png" : "", ok ? 10 : -1, worker, "t", 0.5};
  }
  test::RedisServer server_;
  QueueAddress address_;
  WorkQueue queue_;
};

TEST_F(QueueTest, TargetsGoOnceEachToTheWorkersAndEndDoneOrFailedOnce) {
  std::int64_t first = 0;
  ASSERT_EQ(queue_.Push({"http://a/", "http://b/", "http://c/"}, &first), S_OK) << queue_.why();
  EXPECT_EQ(first, 1);
  QueueCounts c = Counts();
  EXPECT_EQ(c.pending, 3);
  EXPECT_EQ(c.running, 0);

  // Taken oldest first; another connection (another machine) takes the
  // next one.
  WorkQueue other;
  ASSERT_EQ(other.Connect(address_, 5000), S_OK);
  QueueItem a = Take("w1");
  std::optional<QueueItem> b;
  // A second connection takes item 2 between two takes on the first, which shows the order is held
  // by the server and not by a connection.
  ASSERT_EQ(other.Take("w2", 30000, &b), S_OK);
  ASSERT_TRUE(b);
  QueueItem c3 = Take("w1");
  EXPECT_EQ(a.target, "http://a/");
  EXPECT_EQ(b->target, "http://b/");
  EXPECT_EQ(c3.number, 3);
  std::optional<QueueItem> none;
  ASSERT_EQ(queue_.Take("w1", 30000, &none), S_OK);
  EXPECT_FALSE(none);
  c = Counts();
  EXPECT_EQ(c.pending, 0);
  EXPECT_EQ(c.running, 3);
  // Two workers are counted because both w1 and w2 hold live leases.
  EXPECT_EQ(c.workers, 2);

  bool recorded = false;
  ASSERT_EQ(queue_.Finish("w1", Result(a, "w1", true), &recorded), S_OK);
  EXPECT_TRUE(recorded);
  ASSERT_EQ(other.Finish("w2", Result(*b, "w2", false), &recorded), S_OK);
  EXPECT_TRUE(recorded);
  ASSERT_EQ(queue_.Finish("w1", Result(c3, "w1", true), &recorded), S_OK);
  // The same target finished again is not recorded twice.
  ASSERT_EQ(queue_.Finish("w1", Result(a, "w1", false), &recorded), S_OK);
  // Item 1 already has its "done" result, so a "failed" result for it is refused, and the counts
  // stay at two done and one failed.
  EXPECT_FALSE(recorded);
  c = Counts();
  EXPECT_EQ(c.running, 0);
  EXPECT_EQ(c.done, 2);
  EXPECT_EQ(c.failed, 1);

  std::vector<QueueResult> results;
  ASSERT_EQ(queue_.Results(&results), S_OK) << queue_.why();
  // The results come back in item-number order, so index 0 is item 1 (a), index 1 is item 2 (b,
  // failed by w2), and index 2 is item 3 (c).
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].file, "/out/x.png");
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[1].worker, "w2");
  EXPECT_FALSE(results[1].ok);
  EXPECT_EQ(results[2].target, "http://c/");
}

TEST_F(QueueTest, AWorkerGoneGivesBackItsTargetsWhenItsLeaseRunsOut) {
  std::int64_t first = 0;
  ASSERT_EQ(queue_.Push({"http://a/", "http://b/"}, &first), S_OK);
  // Worker "dead" gets a 300 ms lease that is never renewed, while "alive" gets 60 s, so only the
  // first one can run out during the test.
  QueueItem lost = Take("dead", 300);
  QueueItem kept = Take("alive", 60000);
  // The live worker's lease stands; the other's runs out and its target
  // comes back, once.
  std::int64_t requeued = 0, total = 0;
  // Reap is polled up to 200 times with 50 ms sleeps, about ten seconds in all, until some reap
  // moves an item back. The loop stops at the first one that does.
  for (int i = 0; i < 200 && total == 0; ++i) {
    ASSERT_EQ(queue_.Reap(&requeued), S_OK) << queue_.why();
    total += requeued;
    if (total == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(total, 1);
  ASSERT_EQ(queue_.Reap(&requeued), S_OK);
  // The reaped worker's lease and held list are gone, so a second reap finds nothing to move back.
  EXPECT_EQ(requeued, 0);
  QueueCounts c = Counts();
  EXPECT_EQ(c.pending, 1);
  EXPECT_EQ(c.running, 1);
  // Only "alive" still counts as a worker, because the reap removed the expired worker.
  EXPECT_EQ(c.workers, 1);
  QueueItem again = Take("alive");
  EXPECT_EQ(again.number, lost.number);

  // The worker presumed dead comes back and finishes it: the result is
  // recorded once, and it is no longer on the queue.
  bool recorded = false;
  // The reaped item was re-taken by "alive", yet the late finish from "dead" is still accepted,
  // because it is the first result for that number. The later finish by "alive" is then refused.
  ASSERT_EQ(queue_.Finish("dead", Result(lost, "dead", true), &recorded), S_OK);
  EXPECT_TRUE(recorded);
  ASSERT_EQ(queue_.Finish("alive", Result(again, "alive", true), &recorded), S_OK);
  EXPECT_FALSE(recorded);
  // Ending normally gives back what is still held.
  ASSERT_EQ(queue_.Release("alive", &requeued), S_OK);
  // "alive" still holds `kept`. The refused finish of item 1 must have dropped that item from its
  // held list, or two items would go back here.
  EXPECT_EQ(requeued, 1);
  c = Counts();
  EXPECT_EQ(c.pending, 1);
  EXPECT_EQ(c.running, 0);
  EXPECT_EQ(c.done, 1);
  EXPECT_EQ(Take("next").number, kept.number);
}

// A step whose answer was lost with the connection is sent again: a take
// repeated with its attempt word gives the item it took, and a result
// recorded again counts once, as recorded.
TEST_F(QueueTest, StepsRepeatedAfterALostAnswerCountOnce) {
  std::int64_t first = 0;
  ASSERT_EQ(queue_.Push({"http://a/", "http://b/", "http://c/"}, &first), S_OK);
  std::optional<QueueItem> taken, again, next;
  // Both takes use the attempt word "7", so the second one returns the held item again. The counts
  // that follow (two pending, one running) show that no second item left pending.
  ASSERT_EQ(queue_.Take("w", 30000, &taken, "7"), S_OK) << queue_.why();
  ASSERT_EQ(queue_.Take("w", 30000, &again, "7"), S_OK) << queue_.why();
  ASSERT_TRUE(taken && again);
  EXPECT_EQ(again->number, taken->number);
  EXPECT_EQ(Counts().pending, 2);
  EXPECT_EQ(Counts().running, 1);

  bool recorded = false;
  const QueueResult result = Result(*taken, "w", true);
  ASSERT_EQ(queue_.Finish("w", result, &recorded), S_OK);
  EXPECT_TRUE(recorded);
  ASSERT_EQ(queue_.Finish("w", result, &recorded), S_OK);
  EXPECT_TRUE(recorded) << "the same result sent again is the one recorded";
  // A different result for the same number, "failed" here, is refused, even though an identical
  // one was accepted just before.
  ASSERT_EQ(queue_.Finish("w", Result(*taken, "w", false), &recorded), S_OK);
  EXPECT_FALSE(recorded) << "another result for it is not";
  QueueCounts c = Counts();
  EXPECT_EQ(c.done, 1);
  EXPECT_EQ(c.failed, 0);

  // Once finished, the word takes no item it no longer holds; a new word
  // takes the next.
  ASSERT_EQ(queue_.Take("w", 30000, &again, "7"), S_OK);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->number, taken->number + 1);
  ASSERT_EQ(queue_.Take("w", 30000, &next, "8"), S_OK);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, taken->number + 2);
  EXPECT_EQ(Counts().pending, 0);
}

TEST_F(QueueTest, TargetsPutOnBeforeAreLeftOutUnlessAgain) {
  std::int64_t first = 0, skipped = 0;
  ASSERT_EQ(queue_.Push({"http://a/", "http://b/"}, &first, false, &skipped), S_OK) << queue_.why();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(skipped, 0);
  // Once finished a target still counts as put on before; twice in one
  // list counts once.
  bool recorded = false;
  // The worker takes and finishes item 1 ("a"), while "b" stays pending.
  ASSERT_EQ(queue_.Finish("w", Result(Take("w"), "w", true), &recorded), S_OK);
  // Here "a" is skipped because it was put on before, the first "c" becomes item 3, the second "c"
  // is skipped as a duplicate in the same list, and "b" is skipped because it is still pending.
  // That makes three skipped, first 3, and pending b and c.
  ASSERT_EQ(queue_.Push({"http://a/", "http://c/", "http://c/", "http://b/"}, &first, false, &skipped), S_OK);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(skipped, 3);
  EXPECT_EQ(Counts().pending, 2);
  ASSERT_EQ(queue_.Push({"http://a/"}, &first, false, &skipped), S_OK);
  EXPECT_EQ(first, 0) << "nothing put on";
  EXPECT_EQ(skipped, 1);
  // With `again`, both targets are put on as items 4 and 5, whatever was seen before, so pending
  // grows to four.
  ASSERT_EQ(queue_.Push({"http://a/", "http://b/"}, &first, true, &skipped), S_OK);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(Counts().pending, 4);
}

// Results are read a part at a time; one that is not a result is named and
// the others are given, in number order.
TEST_F(QueueTest, ResultsAreScannedAndWhatIsNoResultIsNamed) {
  // Writes items 1 and 2, then jumps from 2 to 1101, so 102 valid entries span far-apart numbers
  // across several scan parts.
  for (int n = 1; n <= 1200; ++n) {
    QueueItem item{n, "http://a/" + std::to_string(n)};
    ASSERT_EQ(server_.Cli("HSET scrollsnap:results " + std::to_string(n) + " '" +
                          EncodeQueueResult(Result(item, "w", n % 2 == 0)) + "'").status, 0);
    if (n == 2) n = 1100;  // a few hundred are enough past the first parts
  }
  // Field 5 was never written by the loop, so these two entries add two bad fields without
  // replacing any valid one.
  ASSERT_EQ(server_.Cli("HSET scrollsnap:results 5 garbage").status, 0);
  ASSERT_EQ(server_.Cli("HSET scrollsnap:results x '{}'").status, 0);
  std::vector<QueueResult> results;
  std::vector<std::string> bad;
  ASSERT_EQ(queue_.ScanResults(&results, &bad), S_OK) << queue_.why();
  ASSERT_EQ(results.size(), 102u);
  for (std::size_t i = 1; i < results.size(); ++i) EXPECT_LT(results[i - 1].number, results[i].number);
  EXPECT_EQ(results[0].number, 1);
  EXPECT_EQ(results.back().number, 1200);
  EXPECT_EQ(bad, (std::vector<std::string>{"5", "x"}));
  // Once the results key is a plain string, the server refuses HSCAN, and that maps to
  // QUEUE_E_REFUSED.
  ASSERT_EQ(server_.Cli("SET scrollsnap:results text").status, 0);
  EXPECT_EQ(queue_.ScanResults(&results, &bad), QUEUE_E_REFUSED);
}

TEST_F(QueueTest, WhatTheServerHoldsIsCheckedBeforeUse) {
  // An item put there by hand that is no item is set aside as failed, and
  // the next one is taken.
  ASSERT_EQ(server_.Cli("LPUSH scrollsnap:pending 'not an item'").status, 0);
  std::int64_t first = 0;
  ASSERT_EQ(queue_.Push({"http://a/"}, &first), S_OK);
  EXPECT_EQ(Take("w").target, "http://a/");
  EXPECT_EQ(Counts().failed, 1);

  struct Case {
    const char* setup;
    HRESULT want;
  };
  // A result missing its fields and a text that is not JSON are both bad replies, while a key of
  // the wrong type is a refusal. In every case `why` must explain the failure.
  const Case cases[] = {
      {"HSET scrollsnap:results 5 '{\"number\":5}'", QUEUE_E_BAD_REPLY},
      {"HSET scrollsnap:results 6 'garbage'", QUEUE_E_BAD_REPLY},
      {"SET scrollsnap:results text", QUEUE_E_REFUSED},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(server_.Cli("DEL scrollsnap:results").status, 0);
    ASSERT_EQ(server_.Cli(c.setup).status, 0) << c.setup;
    std::vector<QueueResult> results;
    EXPECT_EQ(queue_.Results(&results), c.want) << c.setup << ": " << queue_.why();
    EXPECT_FALSE(queue_.why().empty());
  }
  ASSERT_EQ(server_.Cli("SET scrollsnap:pending text").status, 0);
  std::optional<QueueItem> item;
  // The refusal text from the server, containing WRONGTYPE, is passed through into `why`.
  EXPECT_EQ(queue_.Take("w", 1000, &item), QUEUE_E_REFUSED);
  EXPECT_NE(queue_.why().find("WRONGTYPE"), std::string::npos) << queue_.why();
}

TEST(QueueConnectTest, ServersThatCannotBeUsedAreToldApart) {
  // The password contains a space, so only the "%20" escape in the address can supply it.
  test::RedisServer locked("pa ss");
  ASSERT_TRUE(locked.running()) << locked.why();
  struct Case {
    std::string url;
    HRESULT want;
    const char* why;
  };
  const test::RefusingPort nowhere;
  const std::string port = std::to_string(locked.port());
  // The cases are: a port that refuses connections, no password, a wrong password, the right
  // password, and a database number the server's SELECT refuses.
  const Case cases[] = {
      {"redis://127.0.0.1:" + std::to_string(nowhere.port()), QUEUE_E_UNREACHABLE, "cannot reach"},
      {"redis://127.0.0.1:" + port, QUEUE_E_REFUSED, "give the password"},
      {"redis://:wrong@127.0.0.1:" + port, QUEUE_E_REFUSED, "give the password"},
      {"redis://:pa%20ss@127.0.0.1:" + port, S_OK, ""},
      {"redis://:pa%20ss@127.0.0.1:" + port + "/100000", QUEUE_E_REFUSED, "SELECT"},
  };
  for (const Case& c : cases) {
    QueueAddress a;
    ASSERT_TRUE(ParseQueueAddress(c.url, &a, nullptr)) << c.url;
    WorkQueue q;
    EXPECT_EQ(q.Connect(a, 5000), c.want) << c.url << ": " << q.why();
    EXPECT_NE(q.why().find(c.why), std::string::npos) << c.url << ": " << q.why();
    if (c.want == S_OK) {
      QueueCounts counts;
      EXPECT_EQ(q.Counts(&counts), S_OK) << q.why();
    } else {
      // Only the failed connects are searched for the password text, since a successful connect
      // sets no message.
      EXPECT_EQ(q.why().find("pa ss"), std::string::npos) << "the password is never shown";
    }
  }
}

}  // namespace
}  // namespace ss
