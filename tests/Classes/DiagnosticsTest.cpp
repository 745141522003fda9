#include <tests/Classes/SimulatedHost.h>

#include <Telvora/Base/HostCall.h>

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What a host is told of what goes wrong.

namespace telvora {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using Kind = Diagnostic::Kind;

class DiagnosticsTest : public SimulatedHost {
protected:
    // From now on `told` gets every diagnostic.
    void listenToDiagnostics()
    {
        TrackerManager::setDiagnosticsHandler(
            [this](const Diagnostic& diagnostic) { told.push_back(diagnostic); });
    }

    ~DiagnosticsTest() override { TrackerManager::setDiagnosticsHandler({}); }

    static std::shared_ptr<TrackerConfig> addChannelOf(
        const std::string& index, TrackerConfig::URLHook urlHook, StringDictionary headers = {})
    {
        auto config = std::make_shared<TrackerConfig>(
            index, 1, std::move(headers), Array(), false, std::move(urlHook));
        manager().register_(config);
        return config;
    }

    static void advance(std::chrono::nanoseconds time)
    {
        simulated().advance(time);
        simulated().runUntilIdle();
    }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> kinds;
        for (const Diagnostic& diagnostic : told)
            kinds.push_back(diagnostic.kind);
        return kinds;
    }

    std::vector<Diagnostic> told;
};

TEST_F(DiagnosticsTest, AnUploadThatFailsIsTold)
{
    listenToDiagnostics();
    addChannel("APM", 2);
    answerAll(ScriptedAnswer::body("<html>", 401));

    append("APM", 1, 2);

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Kind::uploadFailed);
    EXPECT_EQ(told[0].index, "APM");
    EXPECT_EQ(told[0].events, 2);
    EXPECT_EQ(told[0].dropReason, std::nullopt);
    EXPECT_EQ(told[0].upload, ledgerOf("APM").lastFailure);
    EXPECT_EQ(told[0].upload.value().status, 401);
}

TEST_F(DiagnosticsTest, ABatchThatIsGivenUpIsToldOnce)
{
    listenToDiagnostics();
    addChannel("APM", 1);
    manager().setupCommonDatas({ { "n", std::numeric_limits<double>::infinity() } }, "data", "APM");
    append("APM", 1);
    manager().setupCommonDatas({}, "data", "APM");
    answerAll(failure());
    for (int number = 0; number < 4; ++number)
        append("APM", 2);
    advance(2s);

    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0].kind, Kind::batchGivenUp);
    EXPECT_EQ(told[0].dropReason, DropReason::unencodable);
    const auto givenUp = std::count_if(told.begin(), told.end(),
        [](const Diagnostic& one) { return one.dropReason == DropReason::retriesExhausted; });
    EXPECT_EQ(givenUp, ledgerOf("APM").batches.dropped.retriesExhausted);
    EXPECT_THAT(kinds(), testing::Not(testing::Contains(Kind::eventsDropped)));
}

TEST_F(DiagnosticsTest, AnEntryWithoutDataIsGivenUp)
{
    listenToDiagnostics();
    const auto config = addChannel("APM");
    config->insert(std::make_shared<TrackerRetryData>(nullptr, 2));
    append("APM", 1);

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Kind::batchGivenUp);
    EXPECT_EQ(told[0].upload.value().reason, "The retry entry has no data");
    EXPECT_EQ(told[0].upload.value().attempt, 3);
    EXPECT_EQ(told[0].upload.value().outcome, UploadFailure::Outcome::givenUp);
}

TEST_F(DiagnosticsTest, DroppedEventsAreGatheredForASecond)
{
    listenToDiagnostics();
    append("nowhere", 1, 3);
    append("elsewhere", 1);
    EXPECT_THAT(kinds(), ElementsAre());
    advance(500ms);
    append("nowhere", 4);
    EXPECT_THAT(kinds(), ElementsAre());

    advance(500ms);

    ASSERT_THAT(kinds(), ElementsAre(Kind::eventsDropped, Kind::eventsDropped));
    EXPECT_EQ(told[0].index, "nowhere");
    EXPECT_EQ(told[0].events, 4);
    EXPECT_EQ(told[0].dropReason, DropReason::unknownChannel);
    EXPECT_EQ(told[1].index, "elsewhere");
    EXPECT_EQ(told[1].events, 1);

    append("nowhere", 5);
    advance(1s);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].events, 1);
}

TEST_F(DiagnosticsTest, AHeaderThatHTTPCannotCarryIsTold)
{
    listenToDiagnostics();
    answerAll(success());
    addChannelOf("APM", [] { return "http://collector.example/"; },
        { { "token", "a\nb" }, { "good", "1" }, { "bad name", "1" } });

    append("APM", 1);

    ASSERT_THAT(kinds(), ElementsAre(Kind::headerLeftOut, Kind::headerLeftOut));
    EXPECT_EQ(told[0].header, "bad name");
    EXPECT_EQ(told[1].header, "token");
    EXPECT_EQ(told[1].index, "APM");
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(DiagnosticsTest, AClosureThatThrowsIsTold)
{
    listenToDiagnostics();
    answerAll(success());
    const auto config
        = addChannelOf("APM", []() -> std::string { throw std::runtime_error("no"); });
    config->setStartHook([] { throw 1; });
    TrackerManager::start();
    TrackerManager::setTriggerCallback(
        [](const Dictionary&, const std::string&) { throw std::runtime_error("seen"); });
    append("APM", 1);
    TrackerManager::setTriggerCallback({});

    ASSERT_THAT(kinds(),
        ElementsAre(
            Kind::hostException, Kind::hostException, Kind::uploadFailed, Kind::hostException));
    EXPECT_EQ(told[0].reason, "A hook threw: no std::exception");
    EXPECT_EQ(told[1].reason, "The URL hook threw: no");
    EXPECT_EQ(told[2].upload.value().reason, "The URL hook threw");
    EXPECT_EQ(told[3].reason, "The trigger callback threw: seen");
    EXPECT_EQ(told[3].index, "APM");
}

TEST_F(DiagnosticsTest, TenASecondAreToldAndTheRestIsCounted)
{
    listenToDiagnostics();
    answerAll(failure());
    for (int channel = 0; channel < 25; ++channel) {
        const std::string index = "channel" + std::to_string(channel);
        addChannel(index, 1);
        append(index, 1);
    }
    EXPECT_EQ(told.size(), 10u);

    advance(1s);
    ASSERT_EQ(told.size(), 11u);
    EXPECT_EQ(told.back().kind, Kind::heldBack);
    EXPECT_EQ(told.back().count, 15);

    append("channel0", 2);
    EXPECT_EQ(told.size(), 12u);
    advance(5s);
    EXPECT_EQ(told.size(), 12u);
}

// As while a handler blocks: the identifier closure throws ten times a second, and no block runs.
void throwWhileNothingIsDelivered(SimulatedPlatform& platform, int seconds)
{
    TrackerManager::shared().setQvxUuid(
        []() -> std::optional<std::string> { throw std::runtime_error("no"); });
    platform.setHold(true);
    for (int second = 0; second < seconds; ++second) {
        for (int call = 0; call < 10; ++call)
            TrackerManager::uuid();
        platform.advance(1s);
    }
    platform.setHold(false);
    platform.runUntilIdle();
}

TEST_F(DiagnosticsTest, AHundredWaitForAHandlerThatBlocksAndTheRestIsCounted)
{
    listenToDiagnostics();
    throwWhileNothingIsDelivered(simulated(), 10);
    EXPECT_EQ(told.size(), 100u);

    told.clear();
    throwWhileNothingIsDelivered(simulated(), 12);
    advance(1s);
    ASSERT_EQ(told.size(), 101u);
    EXPECT_EQ(told.back().kind, Kind::heldBack);
    EXPECT_EQ(told.back().count, 20);

    TrackerManager::uuid();
    simulated().runUntilIdle();
    ASSERT_EQ(told.size(), 102u);
    EXPECT_EQ(told.back().kind, Kind::hostException);
}

// With some of the seeds the end of a second comes while all hundred still wait.
TEST(DiagnosticsOrderTest, WhatAHandlerThatBlocksMissedIsCountedInAnyOrderOfBlocks)
{
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SimulatedPlatform platform(seed);
        installPlatform(platform.services());
        std::vector<Diagnostic> told;
        TrackerManager::setDiagnosticsHandler(
            [&](const Diagnostic& diagnostic) { told.push_back(diagnostic); });

        throwWhileNothingIsDelivered(platform, 12);
        platform.advance(2s);

        ASSERT_EQ(told.size(), 101u) << seed;
        EXPECT_EQ(told.back().kind, Kind::heldBack) << seed;
        EXPECT_EQ(told.back().count, 20) << seed;
    }
}

TEST_F(DiagnosticsTest, NothingIsKeptForALaterHandler)
{
    addChannel("APM", 1);
    answerAll(failure());
    append("APM", 1);
    append("nowhere", 1);

    listenToDiagnostics();
    advance(2s);

    EXPECT_EQ(told.size(), 0u);
}

TEST_F(DiagnosticsTest, AHandlerThatWasTakenAwayIsNotCalled)
{
    listenToDiagnostics();
    append("nowhere", 1);
    TrackerManager::setDiagnosticsHandler({});
    advance(2s);
    EXPECT_EQ(told.size(), 0u);

    listenToDiagnostics();
    append("nowhere", 1);
    advance(1s);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(DiagnosticsTest, DropsAreToldAfterAShutdownUntilTheHandlerIsTakenAway)
{
    listenToDiagnostics();
    append("nowhere", 1);
    TrackerManager::shutdown(0s);
    EXPECT_EQ(told.size(), 0u);
    advance(1s);
    EXPECT_EQ(told.size(), 1u);

    append("nowhere", 2);
    TrackerManager::setDiagnosticsHandler({});
    advance(1s);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(DiagnosticsTest, AHandlerMayThrowAndUseTheLibrary)
{
    int calls = 0;
    TrackerManager::setDiagnosticsHandler([&](const Diagnostic&) {
        ++calls;
        manager().appendTracker(event(1), "nowhere");
        TrackerManager::setDiagnosticsHandler([&](const Diagnostic&) {
            ++calls;
            manager().appendTracker(event(1), "nowhere");
            throw std::runtime_error("no");
        });
    });
    append("nowhere", 1);

    for (int second = 1; second <= 5; ++second) {
        advance(1s);
        EXPECT_EQ(calls, second);
    }
    EXPECT_EQ(hostExceptionCount(), 4);
}

TEST_F(DiagnosticsTest, TheDiagnosisSaysHowEachChannelFares)
{
    EXPECT_EQ(manager().diagnosis(), "No channel is registered\n");
    addChannel("APM");
    addChannel("E2E", 2);
    answerAll(ScriptedAnswer::error("Could not resolve host: collector.example"));
    append("E2E", 1, 2);
    append("E2E", 3); // A retry, which fails.
    append("nowhere", 1);
    advance(3s);

    EXPECT_EQ(manager().diagnosis(),
        "APM: no events yet\n"
        "E2E: 1 pending, 2 waiting, last failure 3 s ago: "
        "Could not resolve host: collector.example (http://collector.example/E2E), "
        "2nd of 4 attempts\n"
        "No such channel: 1 dropped (unknownChannel 1)\n");
}

TEST_F(DiagnosticsTest, APasswordInAnAddressIsSentAndNotTold)
{
    listenToDiagnostics();
    addChannelOf("APM", [] { return "http://user:secret@collector.example/apm?key=1"; });
    answerAll(failure());

    append("APM", 1);

    EXPECT_EQ(simulated().httpClient().requests().at(0).url,
        "http://user:secret@collector.example/apm?key=1");
    const std::string masked = "http://…@collector.example/apm?key=1";
    EXPECT_EQ(ledgerOf("APM").lastFailure.value().url, masked);
    ASSERT_THAT(kinds(), ElementsAre(Kind::uploadFailed));
    EXPECT_EQ(told[0].upload.value().url, masked);
    EXPECT_THAT(manager().diagnosis(), HasSubstr("(" + masked + ")"));
}

TEST_F(DiagnosticsTest, APasswordInABadAddressIsNotTold)
{
    const auto channel
        = addChannelOf("APM", [] { return "http://user:secret@collector.example:99999/"; });
    channel->setBadAddress(BadAddress::fail);
    append("APM", 1);

    EXPECT_EQ(channel->addressError(),
        "The address of a channel cannot be parsed: `http://…@collector.example:99999/`");
    EXPECT_EQ(ledgerOf("APM").lastFailure.value().reason, channel->addressError());
}

TEST_F(DiagnosticsTest, TheDiagnosisIsForPeople)
{
    const auto config = addChannel("APM", 5000);
    answerAll(ScriptedAnswer::body("[]", 500));
    const auto entry = std::make_shared<TrackerRetryData>(makeBatch({ { "n", 1 } }), 10);
    entry->maxRetryCount = 1233;
    config->insert(entry);
    append("APM", 1, 1234);
    const std::string first = manager().diagnosis();
    EXPECT_THAT(first, StartsWith("APM: 1,234 pending"));
    EXPECT_THAT(first,
        HasSubstr("last failure 0 s ago: The answer is JSON, but no object, "
                  "status 500"));
    EXPECT_THAT(first, HasSubstr("11th of 1,234 attempts, dropped\n"));

    const std::vector<std::pair<std::chrono::seconds, std::string>> ages { { 59s, "59 s" },
        { 1s, "1 min" }, { 59min, "1 h" }, { 23h, "1 d" } };
    for (const auto& [step, age] : ages) {
        simulated().clock().advance(step);
        EXPECT_THAT(manager().diagnosis(), HasSubstr("last failure " + age + " ago"));
    }
}

} // namespace
} // namespace telvora
