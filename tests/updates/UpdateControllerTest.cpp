/*
 * Drives an UpdateController through update runs without a network, a real timer or a real
 * installer. Each test builds the controller with the fixture's make(), which hands it a fake
 * updater, a fake timer and callbacks that read and record fixture state. Requests and decisions
 * go in through the controller, while the test plays the updater's side through the driver
 * registered with the fake. Results are read from the published status, the counters in the shared
 * log and the list of replies. make() has to run before driver(), found() or tick(), because it
 * sets up what they use.
 */
#include "updates/UpdateController.h"

#include "platform/DesktopWords.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kestrove::updates {
namespace {

using model::HostUpdateDecision;
using model::HostUpdatePhase;
using model::RemoteHostUpdateStatus;
using model::UpdateActivitySummary;
using platform::UpdateChoice;

// A scripted updater: records what the controller asks and lets the test play the
// framework's callbacks through the driver.
class FakeUpdater final : public platform::UpdateFramework
{
public:
    // Held by shared pointer from both the fixture and the fake, so a test can still set and read
    // it after the fake has moved into the controller, and even after the controller is gone.
    struct Log
    {
        int starts = 0;
        int checks = 0;
        int resets = 0;
        bool startFails = false;
        bool busy = false;
        bool automatic = true;
        // Not owned. It is overwritten whenever a new controller registers, so fetch it afresh
        // after each make().
        platform::UpdateUserDriver *driver = nullptr;
        // The provider itself is kept, not its result, so a test can ask again after the address
        // has changed. No value means that there is no usable address.
        std::function<std::optional<QString>()> feed;
    };

    explicit FakeUpdater(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }
    void setUserDriver(platform::UpdateUserDriver *driver) override { m_log->driver = driver; }
    void setFeedURLProvider(std::function<std::optional<QString>()> provider) override
    {
        m_log->feed = std::move(provider);
    }
    bool start(QString *error) override
    {
        // Counted before the failure branch, so a failed attempt followed by a retry shows as 2.
        ++m_log->starts;
        if (m_log->startFails) {
            *error = QStringLiteral("The updater could not start.");
            return false;
        }
        return true;
    }
    bool canCheckForUpdates() const override { return !m_log->busy; }
    void checkForUpdates() override { ++m_log->checks; }
    void resetUpdateCycleAfterShortDelay() override { ++m_log->resets; }
    bool automaticallyChecksForUpdates() const override { return m_log->automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_log->automatic = on; }

private:
    std::shared_ptr<Log> m_log;
};

// Replies the framework received, in order ("install", "dismiss").
struct Replies
{
    QStringList answers;
    // The reply captures this object by pointer and appends to its list, so the object must still
    // exist whenever the reply is called, including when a dying controller dismisses a reply it
    // holds.
    platform::UpdateReply make()
    {
        return [this](UpdateChoice choice) {
            // Whatever is neither install nor dismiss is logged as "skip", so an unexpected choice
            // shows up in the comparison instead of vanishing.
            answers << (choice == UpdateChoice::install ? QStringLiteral("install")
                    : choice == UpdateChoice::dismiss   ? QStringLiteral("dismiss")
                                                        : QStringLiteral("skip"));
        };
    }
};

class UpdateControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The controller reports this as currentVersion, so it has to be set before make().
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
    }

    // Stores the feed address first and then builds the controller, since the address is read at
    // start-up. A second call replaces the controller but keeps the defaults, the log and the
    // recorded replies.
    UpdateController &make(
        const QString &storedFeed = QStringLiteral("https://updates.example/feed.xml"))
    {
        // Tests for null, not for empty: a null string leaves the stored setting as it is, while
        // an empty one would be written over it.
        if (!storedFeed.isNull())
            m_defaults->setValue(QStringLiteral("updateFeedURL.v1"), storedFeed);
        UpdateController::Options options;
        options.framework = std::make_unique<FakeUpdater>(m_log);
        options.defaults = m_defaults.get();
        options.defaultFeedURL = QStringLiteral("https://default.example/appcast.xml");
        // This timer never fires by itself. It keeps the callback for tick() and returns a token
        // whose lifetime stands for the running timer.
        options.startTimer = [this](std::function<void()> tick) {
            m_tick = std::move(tick);
            ++m_timersStarted;
            auto alive = std::make_shared<int>(0);
            // Only a weak reference stays here. The strong one leaves with the return value, so
            // timerRunning() turns false as soon as the controller drops its handle.
            m_timerAlive = alive;
            return std::shared_ptr<void>(alive);
        };
        m_controller = std::make_unique<UpdateController>(std::move(options));
        // Read at call time, so a test changes what the controller sees by assigning m_activity
        // between two steps.
        m_controller->setActivityProvider([this] { return m_activity; });
        m_controller->setPrepareForImmediateUpdate([this] {
            ++m_prepares;
            // Stands in for stopping the work: once the preparation has run, the activity provider
            // reports nothing active.
            m_activity.activeWorkCount = 0;
        });
        m_controller->setStatusChanged(
            [this](const RemoteHostUpdateStatus &status) { m_sunk << status; });
        return *m_controller;
    }

    bool timerRunning() const { return !m_timerAlive.expired(); }
    void tick()
    {
        // The assertion returns from this helper only. With a stopped timer the test is marked as
        // failed and the callback is not called.
        ASSERT_TRUE(timerRunning());
        m_tick();
    }
    platform::UpdateUserDriver &driver() { return *m_log->driver; }
    void found(const QString &version, bool informationOnly = false)
    {
        // The one string fills both leading fields of the item, so the version in labels and in
        // availableVersion is the text passed here.
        driver().showUpdateFound({ version, version, informationOnly }, m_replies.make());
    }

    QTemporaryDir m_root;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<FakeUpdater::Log> m_log = std::make_shared<FakeUpdater::Log>();
    std::unique_ptr<UpdateController> m_controller;
    // Assigned in braces as { active work, queued tasks }, so { 0, 3 } means nothing running and
    // three prompts in the queue.
    UpdateActivitySummary m_activity;
    int m_prepares = 0;
    QList<RemoteHostUpdateStatus> m_sunk;
    std::function<void()> m_tick;
    std::weak_ptr<int> m_timerAlive;
    int m_timersStarted = 0;
    // Members are destroyed in reverse order, so this goes before m_controller. A test that leaves
    // a reply held has to reset the controller itself before it ends.
    Replies m_replies;
};

TEST_F(UpdateControllerTest, StartsIdleAndReadsTheStoredFeed)
{
    // The blanks and the line break around the stored address must be trimmed before it is
    // validated and handed to the updater.
    UpdateController &c = make(QStringLiteral("  https://updates.example/feed.xml\n"));
    EXPECT_EQ(c.feedURL(), QStringLiteral("https://updates.example/feed.xml"));
    EXPECT_TRUE(c.isConfigured());
    EXPECT_EQ(m_log->starts, 1);
    EXPECT_EQ(c.remoteStatus(), RemoteHostUpdateStatus::idle());
    EXPECT_EQ(c.remoteStatus().currentVersion, QStringLiteral("1.0.0"));
    EXPECT_FALSE(c.showsUpdateActivity());
    // An ordinary start publishes nothing; the idle status is there to be read but is not
    // announced.
    EXPECT_TRUE(m_sunk.isEmpty());
    EXPECT_EQ(
        m_log->feed(), std::optional<QString>(QStringLiteral("https://updates.example/feed.xml")));
}

TEST_F(UpdateControllerTest, FeedAddressesValidateOnlyAsHttpsWithAHost)
{
    UpdateController &c = make();
    struct Row
    {
        const char *typed;
        const char *stored;
        bool valid;
    };
    // The scheme is matched without regard to case, yet the text is stored as typed apart from the
    // trimming. The third row is HTTPS but has no host. Rejected addresses are stored as well, so
    // the user's text is not lost.
    const Row rows[] = {
        { " HTTPS://updates.example/feed.xml ", "HTTPS://updates.example/feed.xml", true },
        { "http://updates.example/feed.xml", "http://updates.example/feed.xml", false },
        { "https:///feed.xml", "https:///feed.xml", false },
        { "", "", false },
    };
    for (const Row &row : rows) {
        c.updateFeedURL(QString::fromUtf8(row.typed));
        EXPECT_EQ(c.feedURL(), QString::fromUtf8(row.stored)) << row.typed;
        EXPECT_EQ(c.isConfigured(), row.valid) << row.typed;
        EXPECT_EQ(
            m_defaults->string(QStringLiteral("updateFeedURL.v1")), QString::fromUtf8(row.stored));
        if (!row.valid) {
            EXPECT_EQ(
                c.statusMessage(), QStringLiteral("Add an HTTPS appcast URL to enable updates."));
            EXPECT_FALSE(m_log->feed().has_value());
            // Asking with a bad address has to fail in the controller itself. The count of checks
            // after the loop is still 0, so the updater was never asked.
            c.requestUpdate();
            EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::failed);
            EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Updater unavailable"));
            EXPECT_EQ(
                c.remoteStatus().message, QStringLiteral("Enter a valid HTTPS appcast URL first."));
            EXPECT_EQ(c.statusMessage(), c.remoteStatus().message);
            EXPECT_TRUE(c.showsUpdateActivity());
        }
    }
    EXPECT_EQ(m_log->checks, 0);
    // An empty stored feed falls back to the built-in one at the next start.
    m_controller.reset();
    // The last row left an empty string in the defaults, and the null argument keeps it there, so
    // this start sees a stored but empty address.
    make(QString());
    EXPECT_EQ(m_controller->feedURL(), QStringLiteral("https://default.example/appcast.xml"));
}

TEST_F(UpdateControllerTest, QueuedPromptsAloneNeverHoldAnUpdateBack)
{
    UpdateController &c = make();
    // Three queued and none active: only the active count can hold an update back.
    m_activity = { 0, 3 };
    c.requestUpdate();
    EXPECT_EQ(m_log->checks, 1);
    EXPECT_FALSE(c.remoteStatus().requiresDecision);
    driver().showUserInitiatedUpdateCheck();
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::checking);
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("Reading kestrove’s signed update feed…"));
    found(QStringLiteral("2.0.0"));
    // The find follows a request by the user, so it is answered with install at once, without a
    // further question.
    EXPECT_EQ(m_replies.answers, QStringList { QStringLiteral("install") });
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("Preparing the signed update…"));
}

TEST_F(UpdateControllerTest, ActiveWorkAsksForADecision)
{
    UpdateController &c = make();
    m_activity = { 1, 1 };
    c.requestUpdate();
    EXPECT_EQ(m_log->checks, 0);
    const RemoteHostUpdateStatus &s = c.remoteStatus();
    EXPECT_EQ(s.phase, HostUpdatePhase::waiting);
    EXPECT_EQ(
        s.label, kestrove::platform::DesktopWords::say(QStringLiteral("Mac is actively working")));
    EXPECT_EQ(s.message,
        QStringLiteral("Active model work will be interrupted when kestrove relaunches. 1 queued "
                       "task is safely persisted."));
    EXPECT_TRUE(s.requiresDecision);
    EXPECT_EQ(s.activeWorkCount, 1);
    EXPECT_EQ(s.queuedTaskCount, 1);
    EXPECT_EQ(m_sunk.last(), s);

    // A second request asks again with the new counts. One queued task reads "task is", four read
    // "tasks are".
    m_activity = { 2, 4 };
    c.requestUpdate();
    EXPECT_TRUE(
        c.remoteStatus().message.endsWith(QStringLiteral(" 4 queued tasks are safely persisted.")));

    // The decision runs the preparation, which sets the active count to 0 in this fixture, and
    // then starts the one check that the earlier requests did not.
    c.resolveSafetyDecision(HostUpdateDecision::update_anyway);
    EXPECT_EQ(m_prepares, 1);
    EXPECT_EQ(m_log->checks, 1);
}

TEST_F(UpdateControllerTest, WaitingUntilIdleStartsTheCheckAtTheFirstIdleTick)
{
    UpdateController &c = make();
    m_activity = { 1, 0 };
    c.requestUpdate();
    c.resolveSafetyDecision(QStringLiteral("wait_until_idle"));
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::waiting);
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Waiting for work to finish"));
    EXPECT_TRUE(c.remoteStatus().waitingUntilIdle);
    EXPECT_FALSE(c.remoteStatus().requiresDecision);
    // The counts in the status go back to 0 once the wait is chosen, although m_activity still
    // reports one piece of active work.
    EXPECT_EQ(c.remoteStatus().activeWorkCount, 0);
    EXPECT_EQ(c.remoteStatus().queuedTaskCount, 0);

    // A request while waiting leaves the wait alone.
    const int published = int(m_sunk.size());
    // Neither a new request nor the same decision again may publish anything, so the number of
    // recorded statuses has to stay as it was.
    c.requestUpdate();
    c.resolveSafetyDecision(HostUpdateDecision::wait_until_idle);
    EXPECT_EQ(m_sunk.size(), published);

    // One piece of work is still active, so this tick only looks and leaves the check for later.
    tick();
    EXPECT_EQ(m_log->checks, 0);
    // The two queued prompts remain, which does not matter: the wait ends when the active count
    // reaches 0.
    m_activity = { 0, 2 };
    tick();
    EXPECT_EQ(m_log->checks, 1);
    // Nothing was running when the check began, so there was nothing to interrupt and no
    // preparation ran.
    EXPECT_EQ(m_prepares, 0);
    // The timer handle is released with the start of the check, so later ticks cannot start a
    // second one.
    EXPECT_FALSE(timerRunning());
    found(QStringLiteral("2.0.0"));
    EXPECT_EQ(m_replies.answers, QStringList { QStringLiteral("install") });
}

TEST_F(UpdateControllerTest, DecisionsWithNothingPendingChangeNothing)
{
    UpdateController &c = make();
    // Holds the three valid decisions, one in the wrong case and a null string. With no question
    // open, none of them may publish a status, run the preparation or start a check.
    for (const QString &raw : { QStringLiteral("update_anyway"), QStringLiteral("wait_until_idle"),
             QStringLiteral("not_now"), QStringLiteral("Update_Anyway"), QString() })
        c.resolveSafetyDecision(raw);
    EXPECT_TRUE(m_sunk.isEmpty());
    EXPECT_EQ(m_prepares, 0);
    EXPECT_EQ(m_log->checks, 0);
}

TEST_F(UpdateControllerTest, NotNowOnAHeldInstallRepliesDismissAndKeepsTheVersion)
{
    UpdateController &c = make();
    c.requestUpdate();
    found(QStringLiteral("2.0.0"));
    driver().showDownloadInitiated();
    // Work starts after the find was already accepted. The controller therefore has to look at the
    // activity a second time, just before installing, and hold the reply.
    m_activity = { 1, 0 };
    driver().showReadyToInstallAndRelaunch(m_replies.make());
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::ready);
    EXPECT_EQ(c.remoteStatus().message,
        QStringLiteral("New model work started while the update was downloading."));
    EXPECT_EQ(m_replies.answers, QStringList { QStringLiteral("install") }); // the find only

    // Declining answers the held reply with dismiss. As the find has made 2.0.0 known, the status
    // returns to available and not to idle.
    c.resolveSafetyDecision(HostUpdateDecision::not_now);
    EXPECT_EQ(
        m_replies.answers, (QStringList { QStringLiteral("install"), QStringLiteral("dismiss") }));
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::available);
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("kestrove 2.0.0 available"));
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("Update postponed."));
    EXPECT_EQ(c.remoteStatus().availableVersion, std::optional<QString>(QStringLiteral("2.0.0")));
    EXPECT_EQ(m_prepares, 0);
}

TEST_F(UpdateControllerTest, NotNowWithoutAVersionIsPostponedIdle)
{
    UpdateController &c = make();
    // The question comes before any check has run, so no version is known and declining can only
    // lead back to idle.
    m_activity = { 1, 0 };
    c.requestUpdate();
    c.resolveSafetyDecision(HostUpdateDecision::not_now);
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::idle);
    EXPECT_EQ(c.remoteStatus().label,
        kestrove::platform::DesktopWords::say(QStringLiteral("Mac update postponed")));
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("Update postponed."));
    EXPECT_FALSE(c.showsUpdateActivity());
}

// A held installer reply is answered exactly once, whichever way its decision ends.
TEST_F(UpdateControllerTest, HeldRepliesAreAnsweredOnceOnEveryPath)
{
    // One way for a held reply to end: the steps in end run after the reply is held, and answer is
    // the single reply expected from them.
    struct Row
    {
        const char *name;
        std::function<void(UpdateController &)> end;
        const char *answer;
    };
    const Row rows[] = {
        { "second request", [](UpdateController &c) { c.requestUpdate(); }, "dismiss" },
        { "update anyway",
            [](UpdateController &c) { c.resolveSafetyDecision(HostUpdateDecision::update_anyway); },
            "install" },
        { "wait, then idle",
            [this](UpdateController &c) {
                // The wait alone answers nothing. The install comes from the tick that finds the
                // active count at 0.
                c.resolveSafetyDecision(HostUpdateDecision::wait_until_idle);
                m_activity = { 0, 0 };
                tick();
            },
            "install" },
        { "wait, then not now",
            [](UpdateController &c) {
                c.resolveSafetyDecision(HostUpdateDecision::wait_until_idle);
                c.resolveSafetyDecision(HostUpdateDecision::not_now);
            },
            "dismiss" },
        { "wait, then update anyway",
            [](UpdateController &c) {
                c.resolveSafetyDecision(HostUpdateDecision::wait_until_idle);
                c.resolveSafetyDecision(HostUpdateDecision::update_anyway);
            },
            "install" },
        { "wait, then cancel",
            [](UpdateController &c) {
                c.resolveSafetyDecision(HostUpdateDecision::wait_until_idle);
                c.cancelWaitingUpdate();
            },
            "dismiss" },
        { "controller gone", [this](UpdateController &) { m_controller.reset(); }, "dismiss" },
    };
    for (const Row &row : rows) {
        m_replies.answers.clear();
        m_activity = { 1, 0 };
        // make() has to come before driver(), because the new fake overwrites the driver pointer
        // of the controller that the previous round destroyed.
        UpdateController &c = make();
        // No request or find is needed first: being ready while one piece of work is active is
        // enough for the reply to be held.
        driver().showReadyToInstallAndRelaunch(m_replies.make());
        ASSERT_TRUE(m_replies.answers.isEmpty()) << row.name;
        row.end(c);
        EXPECT_EQ(m_replies.answers, QStringList { QString::fromLatin1(row.answer) }) << row.name;
        // Destroying the controller dismisses a reply that is still held. The count staying at 1
        // shows that the earlier answer also let go of it. In the last row the controller is
        // already gone and this does nothing.
        m_controller.reset();
        EXPECT_EQ(m_replies.answers.size(), 1) << row.name;
    }
}

TEST_F(UpdateControllerTest, ScheduledFindsAndInformationOnlyItemsNeverInstall)
{
    // No request comes first, so the find counts as a scheduled one and is dismissed while its
    // version is still shown.
    UpdateController &c = make();
    found(QStringLiteral("2.0.0"));
    EXPECT_EQ(m_replies.answers, QStringList { QStringLiteral("dismiss") });
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::available);
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("A signed update is ready to install."));

    // This time the user did ask, but an item that only carries information is dismissed all the
    // same.
    c.requestUpdate();
    found(QStringLiteral("2.1.0"), /*informationOnly=*/true);
    EXPECT_EQ(m_replies.answers.last(), QStringLiteral("dismiss"));
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("kestrove 2.1.0 available"));
}

TEST_F(UpdateControllerTest, ProgressIsNoneUntilTheLengthIsKnownAndClamped)
{
    UpdateController &c = make();
    c.requestUpdate();
    found(QStringLiteral("2.0.0"));
    driver().showDownloadInitiated();
    EXPECT_EQ(c.remoteStatus().progress, std::optional<double>(0.0));
    // Bytes have arrived but the total is unknown, so the fraction shown at the start gives way to
    // no value at all.
    driver().showDownloadDidReceiveData(10);
    EXPECT_FALSE(c.remoteStatus().progress.has_value());
    EXPECT_FALSE(c.progressValue().isValid());
    // The 10 bytes received before the length still count: 10 more make 20 of 40, or 0.5. Another
    // 100 make 120 of 40, which is cut to 1.0.
    driver().showDownloadDidReceiveExpectedContentLength(40);
    driver().showDownloadDidReceiveData(10);
    EXPECT_DOUBLE_EQ(*c.remoteStatus().progress, 0.5);
    driver().showDownloadDidReceiveData(100);
    EXPECT_DOUBLE_EQ(*c.remoteStatus().progress, 1.0);
    EXPECT_EQ(c.remoteStatus().availableVersion, std::optional<QString>(QStringLiteral("2.0.0")));

    driver().showDownloadDidStartExtractingUpdate();
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Verifying update"));
    EXPECT_TRUE(c.remoteStatus().message.endsWith(QStringLiteral("…")));
    // Fractions outside 0 to 1 are cut to the nearer end: -0.5 becomes 0.0 and 1.5 becomes 1.0.
    for (const auto &[in, out] : { std::pair { -0.5, 0.0 }, { 0.25, 0.25 }, { 1.5, 1.0 } }) {
        driver().showExtractionReceivedProgress(in);
        EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Preparing update"));
        EXPECT_DOUBLE_EQ(*c.remoteStatus().progress, out);
    }
    // With nothing active no question is asked, yet the preparation still runs once, since it
    // belongs to the install and not to the decision.
    driver().showReadyToInstallAndRelaunch(m_replies.make());
    EXPECT_EQ(m_prepares, 1);
    driver().showInstallingUpdate(false);
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Relaunching kestrove"));
    // The flag picks the wording: false announces the relaunch, true the installation.
    driver().showInstallingUpdate(true);
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Installing update"));
    driver().showUpdateInstalledAndRelaunched(true, {});
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::upToDate);
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Update installed"));
}

// The banner and the settings page read the busy state and the button from here.
TEST_F(UpdateControllerTest, BusyPhasesAndTheBannerButton)
{
    UpdateController &c = make();
    // Adds the current phase to a failure message, since the same helper is called at many points
    // of one run.
    const auto shows = [&](bool busy, const char *title) {
        EXPECT_EQ(c.busy(), busy) << model::rawValue(c.remoteStatus().phase).toStdString();
        EXPECT_EQ(c.actionTitle(), QString::fromUtf8(title))
            << model::rawValue(c.remoteStatus().phase).toStdString();
    };
    shows(false, "");
    c.requestUpdate();
    driver().showUserInitiatedUpdateCheck();
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::checking);
    shows(true, "");
    found(QStringLiteral("2.0.0"));
    driver().showDownloadInitiated();
    shows(true, "");
    driver().showDownloadDidStartExtractingUpdate();
    shows(true, "");
    // An error ends the busy state, and the button then offers another try.
    driver().showUpdaterError(QStringLiteral("The signature does not match."), [] {});
    shows(false, "Try again");

    // Waiting for work to finish does not count as busy, so the button stays in use and offers the
    // way out.
    m_activity = { 1, 0 };
    c.requestUpdate();
    c.resolveSafetyDecision(HostUpdateDecision::wait_until_idle);
    shows(false, "Not now");
}

TEST_F(UpdateControllerTest, FailuresClearTheAuthorisation)
{
    UpdateController &c = make();
    c.requestUpdate();
    int acks = 0;
    driver().showUpdaterError(QStringLiteral("The signature does not match."), [&] { ++acks; });
    EXPECT_EQ(acks, 1);
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Update failed"));
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("The signature does not match."));
    // The request was used up by the error, so this find is treated as a scheduled one and
    // dismissed. Without that, an old request could install a later find.
    found(QStringLiteral("2.0.0"));
    EXPECT_EQ(m_replies.answers, QStringList { QStringLiteral("dismiss") });

    c.requestUpdate();
    // Without a text from the updater the controller supplies its own sentence, and the phase
    // becomes up to date and not failed.
    driver().showUpdateNotFound(std::nullopt, [&] { ++acks; });
    EXPECT_EQ(c.remoteStatus().message,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("This Mac already has the newest signed release.")));
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::upToDate);

    // Makes canCheckForUpdates() return false, so the request has to end in a failure status of
    // its own.
    m_log->busy = true;
    c.requestUpdate();
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Updater busy"));
    EXPECT_EQ(
        c.remoteStatus().message, QStringLiteral("An update operation is already in progress."));
}

TEST_F(UpdateControllerTest, AFailedStartIsRetriedByTheNextRequest)
{
    // Has to be set before make(), because the first start attempt takes place during set-up.
    m_log->startFails = true;
    UpdateController &c = make();
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Updater unavailable"));
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("The updater could not start."));
    EXPECT_NE(c.statusMessage(), c.remoteStatus().message); // the start-up sentence wins
    m_log->startFails = false;
    c.requestUpdate();
    // The one request both starts the updater again and goes on to the check; the user need not
    // ask twice.
    EXPECT_EQ(m_log->starts, 2);
    EXPECT_EQ(m_log->checks, 1);
    c.updateFeedURL(QStringLiteral("https://other.example/feed.xml"));
    // Changing the address once the updater runs restarts its schedule, exactly once.
    EXPECT_EQ(m_log->resets, 1);
}

} // namespace
} // namespace kestrove::updates
