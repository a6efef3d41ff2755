/*
 * Drives app updates through an updater framework: it decides when a check may start, answers the
 * framework's questions and turns its callbacks into a published status. A request passes a gate:
 * while model work is active, the action and its cancellation are parked as pending functions
 * until resolveSafetyDecision runs them, drops them or moves them to the waiting pair, which a
 * timer polls. An authorized check lets updateFound answer "install", and readyToInstall asks the
 * gate again before the relaunch. The steps share m_remoteStatus, from which later statuses of the
 * same update copy the available version.
 */
#include "updates/UpdateController.h"

#include "platform/DesktopWords.h"
#include "platform/UserDefaults.h"

#include <QDebug>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrove::updates {

using model::HostUpdateDecision;
using model::HostUpdatePhase;
using model::RemoteHostUpdateStatus;
using model::UpdateActivitySummary;
using platform::UpdateChoice;
using platform::UpdateReply;

namespace {

const QString kFeedKey = QStringLiteral("updateFeedURL.v1");
const QString kNoFeedMessage = QStringLiteral("Add an HTTPS appcast URL to enable updates.");
const QString kPostponed = QStringLiteral("Update postponed.");

QString availableLabel(const QString &version)
{
    return QStringLiteral("kestrove ") + version + QStringLiteral(" available");
}

// The framework's reply to one update, answered exactly once. The decision functions that
// hold it may be replaced or dropped without running; the last of them to go answers
// "dismiss", so the installer is never left waiting for an answer that will not come.
class HeldReply
{
public:
    explicit HeldReply(UpdateReply reply)
        : m_reply(std::move(reply))
    {
    }
    HeldReply(const HeldReply &) = delete;
    HeldReply &operator=(const HeldReply &) = delete;
    ~HeldReply() { answer(UpdateChoice::dismiss); }

    void answer(UpdateChoice choice)
    {
        if (!m_reply)
            return;
        // The member is emptied before the call, so a second answer, a reentrant one or the
        // destructor finds nothing left to send.
        UpdateReply reply = std::move(m_reply);
        m_reply = nullptr;
        reply(choice);
    }

private:
    UpdateReply m_reply;
};

// The returned handle owns the timer: it ticks once a second until the last copy of the handle is
// released. waitTick releases it from inside the tick, so a replacement starter passed in Options
// must allow that too.
std::shared_ptr<void> startQtTimer(std::function<void()> tick)
{
    auto *timer = new QTimer;
    timer->setInterval(1000);
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
    timer->start();
    // The tick itself may release the handle: delete the timer once its signal returned.
    return std::shared_ptr<void>(timer, [](void *object) {
        auto *t = static_cast<QTimer *>(object);
        t->stop();
        t->deleteLater();
    });
}

} // namespace

UpdateController::UpdateController(Options options, QObject *parent)
    : QObject(parent)
    , m_updater(std::move(options.framework))
    , m_defaults(options.defaults ? options.defaults : &platform::UserDefaults::shared())
    , m_defaultFeedURL(options.defaultFeedURL.trimmed().isEmpty()
              ? builtInFeedURL()
              : options.defaultFeedURL.trimmed())
    , m_startTimer(options.startTimer ? std::move(options.startTimer) : TimerStarter(&startQtTimer))
{
    m_statusMessage = kNoFeedMessage;
    m_remoteStatus = RemoteHostUpdateStatus::idle();

    const QString stored = m_defaults->string(kFeedKey).trimmed();
    // An address saved by updateFeedURL wins over the default; a blank saved one counts as none.
    m_feedURL = stored.isEmpty() ? m_defaultFeedURL : stored;

    // Driver and feed provider are in place before startUpdaterIfNeeded below, because the
    // framework may use both as soon as it starts.
    m_userDriver.controller = this;
    if (m_updater) {
        m_updater->setUserDriver(&m_userDriver);
        // The provider is held by the framework and may be asked after this object is gone; the
        // guarded pointer then yields no address instead of a dangling call.
        QPointer<UpdateController> self(this);
        m_updater->setFeedURLProvider([self]() -> std::optional<QString> {
            if (!self)
                return std::nullopt;
            return self->feedURLString();
        });
    }
    if (isConfigured())
        startUpdaterIfNeeded();
    // Assigned directly, without a signal, since nothing can be connected yet. If the start above
    // failed, the failure stays in m_remoteStatus while this text goes back to the feed message.
    m_statusMessage = feedMessage();
}

UpdateController::~UpdateController()
{
    // Answer held replies while the updater is still there to receive them.
    m_waitTimer.reset();
    m_pendingSafetyAction = nullptr;
    m_pendingSafetyCancellation = nullptr;
    m_waitingAction = nullptr;
    m_waitingCancellation = nullptr;
    // The framework still holds a pointer to the driver. With no controller, the driver dismisses
    // replies and acknowledges on its own instead of calling into an object being destroyed.
    m_userDriver.controller = nullptr;
}

QString UpdateController::builtInFeedURL()
{
    // The macro must expand to a string literal at compile time, as QStringLiteral accepts nothing
    // else.
    return QStringLiteral(KESTROVE_UPDATE_FEED_URL);
}

// Gives the address only if it parses strictly, uses https and names a host. Plain http, a
// malformed address and an empty text all give nullopt.
std::optional<QString> UpdateController::validatedFeedURL() const
{
    const QUrl url(m_feedURL, QUrl::StrictMode);
    if (m_feedURL.isEmpty() || !url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url.toString();
}

QString UpdateController::feedMessage() const
{
    return isConfigured()
        ? QStringLiteral("kestrove reads the HTTPS appcast and checks the Ed25519 signature of the "
                         "update archive before installing.")
        : kNoFeedMessage;
}

bool UpdateController::showsUpdateActivity() const
{
    return m_remoteStatus.phase != HostUpdatePhase::idle
        && m_remoteStatus.phase != HostUpdatePhase::upToDate;
}

bool UpdateController::automaticChecksEnabled() const
{
    return m_updater && m_updater->automaticallyChecksForUpdates();
}

// The setting lives in the updater, not here, so without an updater the call does nothing and the
// getter stays false.
void UpdateController::setAutomaticChecksEnabled(bool on)
{
    if (!m_updater || m_updater->automaticallyChecksForUpdates() == on)
        return;
    m_updater->setAutomaticallyChecksForUpdates(on);
    Q_EMIT automaticChecksEnabledChanged();
}

QVariant UpdateController::progressValue() const
{
    // An invalid QVariant means the progress is unknown, which differs from 0.0, a step that has
    // just begun.
    return m_remoteStatus.progress ? QVariant(*m_remoteStatus.progress) : QVariant();
}

void UpdateController::setActivityProvider(std::function<UpdateActivitySummary()> provider)
{
    m_activityProvider = std::move(provider);
}

void UpdateController::setPrepareForImmediateUpdate(std::function<void()> prepare)
{
    m_prepareForImmediateUpdate = std::move(prepare);
}

void UpdateController::setStatusChanged(std::function<void(const RemoteHostUpdateStatus &)> sink)
{
    m_statusChanged = std::move(sink);
}

UpdateActivitySummary UpdateController::activity() const
{
    return m_activityProvider ? m_activityProvider() : UpdateActivitySummary {};
}

void UpdateController::prepareNow()
{
    if (m_prepareForImmediateUpdate)
        m_prepareForImmediateUpdate();
}

void UpdateController::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

// Builds a fresh status with just the phase, texts and running version. A caller that continues
// the same update must copy availableVersion itself, or returnToAvailableOrIdle will later find no
// version to offer again.
RemoteHostUpdateStatus UpdateController::status(
    HostUpdatePhase phase, const QString &label, const QString &message) const
{
    RemoteHostUpdateStatus next;
    next.phase = phase;
    next.label = label;
    next.message = message;
    next.currentVersion = RemoteHostUpdateStatus::runningVersion();
    return next;
}

// The single place that replaces m_remoteStatus after construction. It is stored first, so the
// sink and the signal handlers already see the new state when they read it back; the message
// signal is skipped if the text is unchanged.
void UpdateController::publish(RemoteHostUpdateStatus next)
{
    m_remoteStatus = std::move(next);
    setStatusMessage(m_remoteStatus.message);
    if (m_statusChanged)
        m_statusChanged(m_remoteStatus);
    Q_EMIT remoteStatusChanged();
}

// ---- Feed address ----

void UpdateController::updateFeedURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed != m_feedURL) {
        m_feedURL = trimmed;
        Q_EMIT feedURLChanged();
    }
    // The text is saved even if it is not a usable address. An emptied field is saved as empty,
    // which makes the constructor fall back to the default address at the next launch.
    m_defaults->setValue(kFeedKey, m_feedURL);
    if (isConfigured())
        startUpdaterIfNeeded();
    // A running updater has to begin a new cycle, or its schedule would still follow the former
    // address.
    if (m_updaterStarted && m_updater)
        m_updater->resetUpdateCycleAfterShortDelay();
    setStatusMessage(feedMessage());
}

// ---- Requests and the gate ----

void UpdateController::startUpdaterIfNeeded()
{
    // Can be called again at any time: a successful start is remembered, while a failed one leaves
    // the flag false, so the next request or address change tries again.
    if (m_updaterStarted)
        return;
    QString error;
    if (m_updater && m_updater->start(&error)) {
        m_updaterStarted = true;
        return;
    }
    if (!m_updater)
        error = QStringLiteral("No updater is available in this build.");
    publish(status(HostUpdatePhase::failed, QStringLiteral("Updater unavailable"), error));
}

void UpdateController::requestUpdate()
{
    if (!isConfigured()) {
        publish(status(HostUpdatePhase::failed, QStringLiteral("Updater unavailable"),
            QStringLiteral("Enter a valid HTTPS appcast URL first.")));
        return;
    }
    // Already waiting for work to end: that wait goes on; a second decision beside it
    // could later stop all work again through a stale action.
    if (m_remoteStatus.waitingUntilIdle || m_waitingAction)
        return;
    // First gate, before the check. With one or more active work items nothing is sent to the
    // framework yet; the check becomes the pending action and runs when the user agrees or the
    // work ends.
    const UpdateActivitySummary summary = activity();
    if (summary.activeWorkCount >= 1) {
        QPointer<UpdateController> self(this);
        requestSafetyDecision(
            summary,
            QStringLiteral("Active model work will be interrupted when kestrove relaunches."),
            [self] {
                if (self)
                    self->beginAuthorizedCheck();
            },
            [self] {
                if (self)
                    self->returnToAvailableOrIdle(kPostponed);
            },
            HostUpdatePhase::waiting);
        return;
    }
    beginAuthorizedCheck();
}

void UpdateController::beginAuthorizedCheck()
{
    // Marks the check as asked for by the user, so updateFound may answer "install". It is cleared
    // when nothing is found, the updater fails or the update is postponed.
    m_installAuthorized = true;
    startUpdaterIfNeeded();
    // startUpdaterIfNeeded has already published the reason. Past this point m_updater is not
    // null, because the started flag is set only after its start succeeded.
    if (!m_updaterStarted)
        return;
    if (!m_updater->canCheckForUpdates()) {
        publish(status(HostUpdatePhase::failed, QStringLiteral("Updater busy"),
            QStringLiteral("An update operation is already in progress.")));
        return;
    }
    m_updater->checkForUpdates();
}

// Parks the two functions, then publishes a status that asks for a decision. Exactly one pair can
// be pending; a newer question replaces the older one.
void UpdateController::requestSafetyDecision(const UpdateActivitySummary &summary,
    const QString &message, std::function<void()> action, std::function<void()> cancellation,
    HostUpdatePhase phase)
{
    // The replaced functions go at the end of this call; a reply they held answers dismiss.
    auto replacedAction = std::exchange(m_pendingSafetyAction, std::move(action));
    auto replacedCancellation = std::exchange(m_pendingSafetyCancellation, std::move(cancellation));

    QString suffix;
    if (summary.queuedTaskCount >= 1) {
        // One queued task gives " 1 queued task is safely persisted.", three give " 3 queued tasks
        // are safely persisted.", and none adds nothing to the message.
        suffix = QStringLiteral(" ") + QString::number(summary.queuedTaskCount)
            + QStringLiteral(" queued task")
            + (summary.queuedTaskCount == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
            + QStringLiteral(" safely persisted.");
    }
    RemoteHostUpdateStatus next = status(phase,
        platform::DesktopWords::say(QStringLiteral("Mac is actively working")), message + suffix);
    next.availableVersion = m_remoteStatus.availableVersion;
    next.progress = m_remoteStatus.progress;
    next.requiresDecision = true;
    next.activeWorkCount = summary.activeWorkCount;
    next.queuedTaskCount = summary.queuedTaskCount;
    publish(std::move(next));
}

void UpdateController::resolveSafetyDecision(const QString &optionID)
{
    // An option id that matches no decision is ignored, and the question stays open.
    if (const auto decision = model::fromRawValue<HostUpdateDecision>(optionID))
        resolveSafetyDecision(*decision);
}

void UpdateController::resolveSafetyDecision(HostUpdateDecision decision)
{
    // A wait is already running, so the functions sit in the waiting pair, not the pending one.
    // Choosing to wait again changes nothing.
    if (m_remoteStatus.waitingUntilIdle) {
        switch (decision) {
        case HostUpdateDecision::update_anyway: {
            m_waitTimer.reset();
            auto action = std::exchange(m_waitingAction, nullptr);
            auto dropped = std::exchange(m_waitingCancellation, nullptr);
            prepareNow();
            if (action)
                action();
            return;
        }
        case HostUpdateDecision::wait_until_idle:
            return;
        case HostUpdateDecision::not_now:
            cancelWaitingUpdate();
            return;
        }
        return;
    }
    // No question is open, for example after a second click on the same option; the decision has
    // no effect.
    if (!m_remoteStatus.requiresDecision && !m_pendingSafetyAction)
        return;

    // Both are taken out of the members before they run, because the action may reach the gate
    // again and park a new pair, which must not be overwritten or cleared here.
    auto action = std::exchange(m_pendingSafetyAction, nullptr);
    auto cancellation = std::exchange(m_pendingSafetyCancellation, nullptr);
    switch (decision) {
    case HostUpdateDecision::update_anyway: {
        m_waitTimer.reset();
        auto droppedAction = std::exchange(m_waitingAction, nullptr);
        auto droppedCancellation = std::exchange(m_waitingCancellation, nullptr);
        // The action parked by readyToInstall also calls prepareNow, so on that path the prepare
        // function runs twice and must tolerate it.
        prepareNow();
        if (action)
            action();
        return;
    }
    case HostUpdateDecision::wait_until_idle: {
        // The pair moves from pending to waiting. A held installer reply moves along inside it and
        // stays unanswered until the work ends or the user cancels.
        auto droppedAction = std::exchange(m_waitingAction, std::move(action));
        auto droppedCancellation = std::exchange(m_waitingCancellation, std::move(cancellation));
        RemoteHostUpdateStatus next
            = status(HostUpdatePhase::waiting, QStringLiteral("Waiting for work to finish"),
                QStringLiteral("The signed update will continue automatically when active model "
                               "work becomes idle."));
        next.availableVersion = m_remoteStatus.availableVersion;
        next.progress = m_remoteStatus.progress;
        next.waitingUntilIdle = true;
        publish(std::move(next));
        startWaitingForIdle();
        return;
    }
    case HostUpdateDecision::not_now: {
        m_waitTimer.reset();
        auto droppedAction = std::exchange(m_waitingAction, nullptr);
        auto droppedCancellation = std::exchange(m_waitingCancellation, nullptr);
        if (cancellation)
            cancellation();
        // The cancellation from readyToInstall only answers the installer, so the status is reset
        // here. The one from requestUpdate has already done so, and this publishes the same status
        // once more.
        returnToAvailableOrIdle(kPostponed);
        return;
    }
    }
}

// Ends the wait and runs the waiting cancellation, which dismisses a held installer reply. A
// pending pair is dropped without running; a reply held there is dismissed as it goes.
void UpdateController::cancelWaitingUpdate()
{
    m_waitTimer.reset();
    auto droppedAction = std::exchange(m_waitingAction, nullptr);
    if (auto cancellation = std::exchange(m_waitingCancellation, nullptr))
        cancellation();
    auto droppedPendingCancellation = std::exchange(m_pendingSafetyCancellation, nullptr);
    auto droppedPendingAction = std::exchange(m_pendingSafetyAction, nullptr);
    returnToAvailableOrIdle(kPostponed);
}

void UpdateController::returnToAvailableOrIdle(const QString &message)
{
    // Authorization ends with the postponement; otherwise the next scheduled check that finds an
    // update would install it unasked.
    m_installAuthorized = false;
    if (m_remoteStatus.availableVersion) {
        const QString version = *m_remoteStatus.availableVersion;
        RemoteHostUpdateStatus next
            = status(HostUpdatePhase::available, availableLabel(version), message);
        next.availableVersion = version;
        publish(std::move(next));
    } else {
        publish(status(HostUpdatePhase::idle,
            platform::DesktopWords::say(QStringLiteral("Mac update postponed")), message));
    }
}

void UpdateController::startWaitingForIdle()
{
    // The old handle goes first, so two timers can never poll for the same wait.
    m_waitTimer.reset();
    QPointer<UpdateController> self(this);
    m_waitTimer = m_startTimer([self] {
        if (self)
            self->waitTick();
    });
}

void UpdateController::waitTick()
{
    // Only active work holds the update back; queued tasks do not.
    if (activity().activeWorkCount >= 1)
        return;
    m_waitTimer.reset();
    // Emptied before the action runs, since requestUpdate refuses new requests while
    // m_waitingAction is set. prepareNow is not called here: the action from readyToInstall does
    // it itself, and a check interrupts nothing yet.
    auto action = std::exchange(m_waitingAction, nullptr);
    auto dropped = std::exchange(m_waitingCancellation, nullptr);
    if (action)
        action();
}

// ---- Framework callbacks ----

void UpdateController::checkingStarted()
{
    publish(status(HostUpdatePhase::checking, QStringLiteral("Checking for updates"),
        QStringLiteral("Reading kestrove’s signed update feed…")));
}

// Without authorization, as in a scheduled check, the framework is told "dismiss" but the version
// stays published, so the user can ask for it; requestUpdate then runs a new, authorized check. An
// information-only item is dismissed even when authorized.
void UpdateController::updateFound(const platform::UpdateItem &item, UpdateReply reply)
{
    RemoteHostUpdateStatus next
        = status(HostUpdatePhase::available, availableLabel(item.displayVersion),
            m_installAuthorized ? QStringLiteral("Preparing the signed update…")
                                : QStringLiteral("A signed update is ready to install."));
    next.availableVersion = item.displayVersion;
    publish(std::move(next));
    const bool install = m_installAuthorized && !item.informationOnly;
    if (reply)
        reply(install ? UpdateChoice::install : UpdateChoice::dismiss);
}

// A non-empty error replaces the stock text, yet the phase remains upToDate, not failed.
void UpdateController::noUpdateFound(const std::optional<QString> &error)
{
    m_installAuthorized = false;
    const QString message = error && !error->isEmpty()
        ? *error
        : platform::DesktopWords::say(
            QStringLiteral("This Mac already has the newest signed release."));
    publish(status(HostUpdatePhase::upToDate,
        platform::DesktopWords::say(QStringLiteral("Mac is up to date")), message));
}

void UpdateController::updaterFailed(const QString &error)
{
    m_installAuthorized = false;
    publish(status(HostUpdatePhase::failed, QStringLiteral("Update failed"), error));
}

void UpdateController::downloadStarted()
{
    // Both counters restart, so bytes from an earlier attempt do not count. Zero expected bytes
    // stands for an unknown size.
    m_expectedDownloadBytes = 0;
    m_receivedDownloadBytes = 0;
    RemoteHostUpdateStatus next
        = status(HostUpdatePhase::downloading, QStringLiteral("Downloading update"),
            QStringLiteral("Downloading and verifying the signed archive…"));
    next.availableVersion = m_remoteStatus.availableVersion;
    next.progress = 0.0;
    publish(std::move(next));
}

void UpdateController::receivedDownloadData(quint64 length)
{
    // length is the size of the new chunk, not the total. With 2000 bytes expected, chunks of 500
    // and 700 give 0.25 and then 0.6. If more arrives than announced, the value stays at 1.0; if
    // no size is known, progress is left unset.
    m_receivedDownloadBytes += length;
    RemoteHostUpdateStatus next
        = status(HostUpdatePhase::downloading, QStringLiteral("Downloading update"),
            QStringLiteral("Downloading and verifying the signed archive…"));
    next.availableVersion = m_remoteStatus.availableVersion;
    if (m_expectedDownloadBytes > 0)
        next.progress
            = std::min(1.0, double(m_receivedDownloadBytes) / double(m_expectedDownloadBytes));
    publish(std::move(next));
}

void UpdateController::extractionStarted()
{
    RemoteHostUpdateStatus next
        = status(HostUpdatePhase::extracting, QStringLiteral("Verifying update"),
            QStringLiteral("Checking the Ed25519 signature and extracting kestrove…"));
    next.availableVersion = m_remoteStatus.availableVersion;
    next.progress = 0.0;
    publish(std::move(next));
}

void UpdateController::extractionProgress(double fraction)
{
    RemoteHostUpdateStatus next
        = status(HostUpdatePhase::extracting, QStringLiteral("Preparing update"),
            QStringLiteral("The signed update is being prepared for installation…"));
    next.availableVersion = m_remoteStatus.availableVersion;
    // NaN is replaced first, because std::clamp compares and would let it through. 1.3 becomes 1.0
    // and -0.2 becomes 0.0.
    next.progress = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    publish(std::move(next));
}

// Second gate: work may have begun during the download. Both functions share one HeldReply, so
// whichever runs first decides, and if both are dropped the installer gets "dismiss".
void UpdateController::readyToInstall(UpdateReply reply)
{
    auto held = std::make_shared<HeldReply>(std::move(reply));
    QPointer<UpdateController> self(this);
    const UpdateActivitySummary summary = activity();
    if (summary.activeWorkCount >= 1) {
        requestSafetyDecision(
            summary, QStringLiteral("New model work started while the update was downloading."),
            [self, held] {
                if (self)
                    self->prepareNow();
                // Answered even if the controller is gone, as the user has already agreed.
                held->answer(UpdateChoice::install);
            },
            [held] { held->answer(UpdateChoice::dismiss); }, HostUpdatePhase::ready);
        return;
    }
    prepareNow();
    held->answer(UpdateChoice::install);
}

void UpdateController::installing(bool applicationTerminated)
{
    RemoteHostUpdateStatus next = status(HostUpdatePhase::installing,
        applicationTerminated ? QStringLiteral("Installing update")
                              : QStringLiteral("Relaunching kestrove"),
        platform::DesktopWords::say(
            QStringLiteral("The Mac app will reconnect to Android automatically after relaunch.")));
    next.availableVersion = m_remoteStatus.availableVersion;
    publish(std::move(next));
}

void UpdateController::installationFinished()
{
    publish(status(HostUpdatePhase::upToDate, QStringLiteral("Update installed"),
        QStringLiteral("kestrove has been updated and relaunched.")));
}

// ---- The user driver ----

void KestroveUpdateUserDriver::showUserInitiatedUpdateCheck()
{
    if (controller)
        controller->checkingStarted();
}

// The reply must be answered in either case, or the framework would stay waiting; without a
// controller the driver dismisses it.
void KestroveUpdateUserDriver::showUpdateFound(const platform::UpdateItem &item, UpdateReply reply)
{
    if (controller)
        controller->updateFound(item, std::move(reply));
    else if (reply)
        reply(UpdateChoice::dismiss);
}

void KestroveUpdateUserDriver::showUpdateNotFound(
    const std::optional<QString> &error, std::function<void()> acknowledgement)
{
    if (controller)
        controller->noUpdateFound(error);
    // Acknowledged after the status is published, and also when there is no controller, so the
    // framework can finish its session.
    if (acknowledgement)
        acknowledgement();
}

void KestroveUpdateUserDriver::showUpdaterError(
    const QString &error, std::function<void()> acknowledgement)
{
    if (controller)
        controller->updaterFailed(error);
    if (acknowledgement)
        acknowledgement();
}

void KestroveUpdateUserDriver::showDownloadInitiated()
{
    if (controller)
        controller->downloadStarted();
}

void KestroveUpdateUserDriver::showDownloadDidReceiveExpectedContentLength(quint64 length)
{
    if (controller)
        controller->expectedContentLength(length);
}

void KestroveUpdateUserDriver::showDownloadDidReceiveData(quint64 length)
{
    if (controller)
        controller->receivedDownloadData(length);
}

void KestroveUpdateUserDriver::showDownloadDidStartExtractingUpdate()
{
    if (controller)
        controller->extractionStarted();
}

void KestroveUpdateUserDriver::showExtractionReceivedProgress(double fraction)
{
    if (controller)
        controller->extractionProgress(fraction);
}

void KestroveUpdateUserDriver::showReadyToInstallAndRelaunch(UpdateReply reply)
{
    if (controller)
        controller->readyToInstall(std::move(reply));
    else if (reply)
        reply(UpdateChoice::dismiss);
}

void KestroveUpdateUserDriver::showInstallingUpdate(bool applicationTerminated)
{
    if (controller)
        controller->installing(applicationTerminated);
}

void KestroveUpdateUserDriver::showUpdateInstalledAndRelaunched(
    bool, std::function<void()> acknowledgement)
{
    if (controller)
        controller->installationFinished();
    if (acknowledgement)
        acknowledgement();
}

// Covers the phases in which the updater itself is at work. Waiting and ready are not busy: there
// the next step depends on the user or on running work.
bool UpdateController::busy() const
{
    switch (m_remoteStatus.phase) {
    case model::HostUpdatePhase::checking:
    case model::HostUpdatePhase::downloading:
    case model::HostUpdatePhase::extracting:
    case model::HostUpdatePhase::installing:
        return true;
    default:
        return false;
    }
}

QString UpdateController::actionTitle() const
{
    // Tested before the phase, so that a wait offers its way out. Phases without a title of their
    // own give an empty string.
    if (m_remoteStatus.waitingUntilIdle)
        return QStringLiteral("Not now");
    if (m_remoteStatus.phase == model::HostUpdatePhase::failed)
        return QStringLiteral("Try again");
    if (m_remoteStatus.phase == model::HostUpdatePhase::available)
        return QStringLiteral("Update now");
    return {};
}

} // namespace kestrove::updates
