#include <Telvora/Start/OptionsCheck.h>

#include <Telvora/Platform/Platform.h>
#include <Telvora/Start/StartTelvora.h>
#include <tests/Classes/SimulatedHost.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace telvora {
namespace {

using namespace std::chrono_literals;
using Problems = std::vector<std::string>;

constexpr const char* rightURL = "https://collector.example/e2e";

Problems problemsOf(Channel channel)
{
    return detail::problemsOf({ .channels = { std::move(channel) } });
}

TEST(OptionsCheckTest, RightOptionsHaveNoProblems)
{
    EXPECT_EQ(detail::problemsOf({}), Problems());
    EXPECT_EQ(
        detail::problemsOf({
            .channels = {
                { .index = "E2E", .limit = 0, .url = rightURL, .headers = { { "X-A", "\tb " } } },
                { .index = "MP", .url = [] { return std::string("not asked"); } },
                { .index = "Sentry",
                    .url = "HTTP://127.0.0.1:1",
                    .standardData = StandardData::frontEndMonitor },
                { .index = "named", .url = "https://user:word@[::1]:65535?a#b" },
                { .index = "own", .url = rightURL, .commonData = { { "a", { 1, 2.5 } } } },
                { .index = "kept",
                    .limit = 20,
                    .url = rightURL,
                    .limits = { .events = 20, .batches = 0, .bytes = 1 } },
                { .index = "patient", .url = rightURL, .retry = RetryPolicy() },
                { .index = "once",
                    .url = rightURL,
                    .retry = RetryPolicy { .tries = 1, .first = 0s, .longest = 0s } },
                { .index = "endless",
                    .url = rightURL,
                    .retry = RetryPolicy { .tries = std::nullopt, .first = 300s } },
            },
            .headers = { { "Authorization", "Bearer abc" } },
            .limits = { .events = 20 },
        }),
        Problems());
}

TEST(OptionsCheckTest, ARetryPolicyTriesAtLeastOnceAndWaitsForSomeTime)
{
    using Seconds = std::chrono::duration<double>;
    constexpr double infinite = std::numeric_limits<double>::infinity();
    const auto problemsWith = [](const RetryPolicy& policy) {
        return problemsOf({ .index = "E2E", .url = rightURL, .retry = policy });
    };
    const Problems wrongFirst {
        "Channel \"E2E\": the first wait of its retry policy is negative or not finite"
    };
    const Problems wrongLongest {
        "Channel \"E2E\": the longest wait of its retry policy is negative or not finite"
    };

    EXPECT_EQ(problemsWith({ .tries = 0 }),
        Problems { "Channel \"E2E\": a batch cannot be tried 0 times; the first time counts too" });
    EXPECT_EQ(problemsWith({ .first = -1s }), wrongFirst);
    EXPECT_EQ(problemsWith({ .first = Seconds(std::nan("")) }), wrongFirst);
    EXPECT_EQ(problemsWith({ .longest = Seconds(infinite) }), wrongLongest);
    EXPECT_EQ(problemsWith({ .first = 301s }),
        Problems {
            "Channel \"E2E\": the longest wait of its retry policy is shorter than the first" });
    EXPECT_EQ(problemsWith({ .tries = -1, .first = Seconds(infinite), .longest = -1s }).size(), 4u);
}

TEST(OptionsCheckTest, LimitsKeepSomething)
{
    EXPECT_EQ(
        problemsOf({ .index = "E2E", .limit = 0, .url = rightURL, .limits = { .events = 0 } }),
        Problems { "Channel \"E2E\": with at most 0 events in memory every event is dropped" });
    EXPECT_EQ(problemsOf({ .index = "E2E", .url = rightURL, .limits = { .bytes = 0 } }),
        Problems { "Channel \"E2E\": with at most 0 bytes in memory every event is dropped" });
    EXPECT_EQ(detail::problemsOf({ .limits = { .events = 0 } }),
        Problems {
            "The limits of all channels: with at most 0 events in memory every event is dropped" });
}

TEST(OptionsCheckTest, ARetryPolicyNeedsABatchThatIsKept)
{
    const Limits noBatch { .batches = 0 };
    const std::string sentence
        = ": with at most 0 batches in memory a retry policy has nothing to try again";

    EXPECT_EQ(
        problemsOf({ .index = "E2E", .url = rightURL, .retry = RetryPolicy(), .limits = noBatch }),
        Problems { "Channel \"E2E\"" + sentence });
    EXPECT_EQ(detail::problemsOf(
                  { .channels = { { .index = "E2E", .url = rightURL, .retry = RetryPolicy() } },
                      .limits = noBatch }),
        Problems { "The limits of all channels" + sentence });
    EXPECT_EQ(
        detail::problemsOf({ .channels = { { .index = "E2E", .url = rightURL, .limits = noBatch } },
            .limits = noBatch }),
        Problems());
}

TEST(OptionsCheckTest, AListThatNeverFillsMayBeMeantForTheTimer)
{
    EXPECT_EQ(detail::problemsOf({
                  .channels = { { .index = "E2E",
                      .limit = 1'000'000,
                      .url = rightURL,
                      .limits = { .events = 10 } } },
                  .limits = { .events = 5 },
              }),
        Problems());
}

TEST(OptionsCheckTest, AChannelNeedsAnIndexThatNoOtherHas)
{
    EXPECT_EQ(problemsOf({ .url = rightURL }), Problems { "Channel 1 has no index" });
    EXPECT_EQ(detail::problemsOf({ .channels
                  = { { .index = "E2E", .url = rightURL }, { .index = "E2E", .url = rightURL } } }),
        Problems { "Channel \"E2E\" is there twice" });
}

TEST(OptionsCheckTest, AChannelThatIsRegisteredIsAProblem)
{
    simulated();
    TrackerManager::shared().register_(std::make_shared<TrackerConfig>("E2E", 1));

    EXPECT_EQ(problemsOf({ .index = "E2E", .url = rightURL }),
        Problems { "Channel \"E2E\" is registered already" });
}

TEST(OptionsCheckTest, AChannelNeedsAnAddressForHTTP)
{
    EXPECT_EQ(problemsOf({ .index = "E2E" }), Problems { "Channel \"E2E\" has no URL" });
    const auto expectFault = [](const std::string& text, const std::string& fault) {
        EXPECT_EQ(problemsOf({ .index = "E2E", .url = text }),
            Problems { "Channel \"E2E\": \"" + text + "\" " + fault });
    };
    for (const char* text : { "collector.example/e2e", "ftp://collector.example", "/e2e", "http:",
             "http", "http:/collector.example", "collector.example:8080", "://a", " http://a" })
        expectFault(text, "does not begin with http:// or https://");
    for (const char* text :
        { "https://", "http:///x", "http://?a", "http://#a", "http://:80/", "http://…@/x" })
        expectFault(text, "has no host");
    for (const char* text : { "http://collector example", "https://[::1", "http://a/b c",
             "http://collector.example:65536", "http://a\tb" })
        expectFault(
            text, "cannot be parsed: it has a space in it, or its host or its port is wrong");
}

TEST(OptionsCheckTest, APasswordInAnAddressIsNotShown)
{
    EXPECT_EQ(problemsOf({ .index = "E2E", .url = "ftp://user:secret@collector.example" }),
        Problems { "Channel \"E2E\": \"ftp://…@collector.example\" does not begin with http:// "
                   "or https://" });
}

TEST(OptionsCheckTest, TheChannelOfReportsNeedsNoAddressWhereAProviderTakesThem)
{
    const auto provider = std::make_shared<RecordingProvider>();

    EXPECT_EQ(
        detail::problemsOf({ .channels = { { .index = "APM" } }, .reportingProvider = provider }),
        Problems());
    EXPECT_EQ(detail::problemsOf({ .channels = { { .index = "APM" }, { .index = "MP" } },
                  .reportingProvider = provider }),
        Problems { "Channel \"MP\" has no URL" });
}

TEST(OptionsCheckTest, AProviderNeedsTheChannelOfReports)
{
    const auto provider = std::make_shared<RecordingProvider>();
    const Problems lost { "The reporting provider gets no report without a channel \"APM\", which "
                          "needs no URL" };

    EXPECT_EQ(detail::problemsOf({ .reportingProvider = provider }), lost);
    EXPECT_EQ(detail::problemsOf({ .channels = { { .index = "MP", .url = rightURL } },
                  .reportingProvider = provider }),
        lost);

    simulated();
    TrackerManager::shared().register_(std::make_shared<TrackerConfig>("APM", 1));
    EXPECT_EQ(detail::problemsOf({ .reportingProvider = provider }), Problems());
}

TEST(OptionsCheckTest, AHeaderThatHTTPCannotCarryIsNamedWithoutItsValue)
{
    EXPECT_EQ(problemsOf({ .index = "E2E",
                  .url = rightURL,
                  .headers = { { "A b", "1" }, { "Token", "secret\r\nX: y" } } }),
        (Problems { "Channel \"E2E\": HTTP cannot carry a header named \"A b\"",
            "Channel \"E2E\": HTTP cannot carry the value of the header Token" }));
    EXPECT_EQ(detail::problemsOf({ .headers = { { "", "1" } } }),
        Problems { "The headers of all channels: HTTP cannot carry a header named \"\"" });
}

TEST(OptionsCheckTest, TheCaseOfAHeaderDoesNotMatter)
{
    EXPECT_EQ(detail::problemsOf({ .headers = { { "X-Token", "1" }, { "x-token", "2" } } }),
        Problems {
            "The headers of all channels: the header x-token is there twice; case is ignored" });
    EXPECT_EQ(
        detail::problemsOf({
            .channels = { { .index = "E2E", .url = rightURL, .headers = { { "x-token", "2" } } } },
            .headers = { { "X-Token", "1" } },
        }),
        Problems());
}

TEST(OptionsCheckTest, AHeaderThatTheLibrarySetsIsAProblem)
{
    const auto problemsWith = [](const std::string& name, const Channel& channel) {
        Channel own = channel;
        own.headers = { { name, "1" } };
        Problems problems = problemsOf(std::move(own));
        EXPECT_EQ(
            detail::problemsOf({ .channels = { channel }, .headers = { { name, "1" } } }).size(),
            problems.size());
        return problems;
    };
    const Channel plain { .index = "E2E", .url = rightURL };
    Channel other = plain;
    other.encoding = BodyEncoding::gzip;
    other.hasBatchId = true;

    EXPECT_EQ(problemsWith("content-type", plain),
        Problems { "Channel \"E2E\": the library itself sets the header content-type" });
    for (const char* name : { "Content-Encoding", "X-Batch-Id" }) {
        EXPECT_EQ(problemsWith(name, plain), Problems());
        EXPECT_EQ(problemsWith(name, other).size(), 1u);
    }
}

TEST(OptionsCheckTest, EveryHeaderOfARequestIsOneThatTheLibrarySets)
{
    Channel channel { .index = "E2E",
        .limit = 0,
        .url = rightURL,
        .encoding = BodyEncoding::gzip,
        .hasBatchId = true };
    ASSERT_TRUE(startTelvora(
        { .channels = { channel }, .identifier = [] { return "42"; } }, simulated().services()));
    TrackerManager::shared().enrollE2ETrack(Dictionary { { "name", "a" } });
    simulated().runUntilIdle();

    const auto requests = simulated().httpClient().requests();
    ASSERT_EQ(requests.size(), 1u);
    channel.index = "another";
    for (const auto& [name, value] : requests[0].headers) {
        channel.headers = { { name, value } };
        EXPECT_EQ(problemsOf(channel).size(), 1u) << name;
    }
}

TEST(OptionsCheckTest, ANegativeLimitIsAProblem)
{
    EXPECT_EQ(problemsOf({ .index = "E2E", .limit = -1, .url = rightURL }),
        Problems { "Channel \"E2E\": a limit of -1 is negative; with 0 each event is sent alone" });
}

TEST(OptionsCheckTest, CommonDataThatCannotBeSentAreAProblem)
{
    EXPECT_EQ(problemsOf({ .index = "E2E",
                  .url = rightURL,
                  .commonData = { { "load", std::numeric_limits<double>::quiet_NaN() } } }),
        Problems { "Channel \"E2E\": a number in its common data is not finite, which JSON cannot "
                   "express" });
    EXPECT_EQ(
        problemsOf(
            { .index = "E2E", .url = rightURL, .standardData = StandardData::frontEndMonitor }),
        Problems { "Channel \"E2E\": only \"Sentry\" has data for the front-end monitor" });
}

TEST(OptionsCheckTest, CommonDataCannotHaveTheKeyOfTheEventList)
{
    const auto problemsWith = [](std::string index, std::optional<std::string> listKey,
                                  Dictionary commonData, StandardData standard) {
        return problemsOf({ .index = std::move(index),
            .url = rightURL,
            .standardData = standard,
            .commonData = std::move(commonData),
            .listKey = std::move(listKey) });
    };
    const Dictionary keys { { "data", 1 }, { "list", 2 } };

    EXPECT_EQ(problemsWith("own", "list", keys, StandardData::none),
        Problems { "Channel \"own\": its common data have \"list\", the key of its event list" });
    EXPECT_EQ(problemsWith("E2E", {}, keys, StandardData::standard),
        Problems { "Channel \"E2E\": its common data have \"data\", the key of its event list" });
    EXPECT_EQ(problemsWith("E2E", {}, { { "data-list", 1 } }, StandardData::none),
        Problems {
            "Channel \"E2E\": its common data have \"data-list\", the key of its event list" });
    EXPECT_EQ(problemsWith("E2E", {}, keys, StandardData::none), Problems());
    EXPECT_EQ(problemsWith("MP", {}, keys, StandardData::standard), Problems());
    EXPECT_EQ(problemsWith("own", "", {}, StandardData::none),
        Problems { "Channel \"own\": the key of its event list is empty" });
}

TEST(OptionsCheckTest, EveryProblemIsNamed)
{
    EXPECT_EQ(detail::problemsOf({ .channels = { { .limit = -2 }, { .index = "E2E" } },
                  .headers = { { "a:", "" } } }),
        (Problems { "The headers of all channels: HTTP cannot carry a header named \"a:\"",
            "Channel 1 has no index",
            "Channel 1: a limit of -2 is negative; with 0 each event is sent alone",
            "Channel 1 has no URL", "Channel \"E2E\" has no URL" }));
}

TEST(OptionsCheckTest, ACheckUsesNoPlatform)
{
    EXPECT_EQ(problemsOf({ .index = "E2E", .url = rightURL }), Problems());

    EXPECT_EQ(detail::usedPlatform(), nullptr);
}

} // namespace
} // namespace telvora
