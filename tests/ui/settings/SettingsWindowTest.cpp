/*
 * Drives the real settings window through the fixture: a test opens it, finds items by object
 * name, clicks or types, then compares what is shown with the model, the stored defaults and the
 * clipboard. Changes also flow the other way, when a test sets model state directly and expects
 * the open page to follow. Runtimes are simulated by installing named executables and scripting
 * their answers, and the fixture's log records which detections were started and in what order.
 * Tests that count detections clear that log first, since earlier steps may have filled it.
 * Results that arrive later are awaited with waitUntil, not read straight after the click.
 */
#include "SettingsFixture.h"
#include "support/ComboBoxProbe.h"
#include "support/FocusSupport.h"

#include "agents/TaskletConfiguration.h"
#include "model/InstallStatus.h"
#include "model/ProviderUsage.h"
#include "platform/AppPaths.h"
#include "platform/DesktopHandoff.h"
#include "platform/DesktopWords.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/settings/AboutPresenter.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin is left out of the program unless something refers to it. These
// lines are that reference; without one, the matching QML import fails when the window loads, not
// at build time.
Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_PalettePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_InspectorPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ImaginePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_RemotePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SettingsPlugin)

namespace kestrove::ui::settings::testing {
namespace {

using kestrove::testing::waitUntil;
using Theme = ui::controls::KestroveTheme;

// Adds a shared set of runtimes to the settings fixture. It has to be installed before open() in
// tests that expect the first detection to find it.
class SettingsWindowTest : public SettingsFixture
{
protected:
    // Codex signed out, Claude Code and OpenCode ready; nothing else on the PATH.
    void installThreeRuntimes()
    {
        // An answer's key is the command line with underscores for spaces, so codex_login_status
        // answers "codex login status". The last argument is the exit code: 1 marks Codex as
        // signed out, while Claude's 0 with no output counts as signed in.
        install(QStringLiteral("codex"));
        answer(QStringLiteral("codex_--version"), "codex-cli 0.50.0\n");
        answer(QStringLiteral("codex_login_status"), "Not logged in\n", 1);
        install(QStringLiteral("claude"));
        answer(QStringLiteral("claude_--version"), "2.0.1 (Claude Code)\n");
        answer(QStringLiteral("claude_auth_status"), "", 0);
        // OpenCode is the runtime behind the GLM provider, so its version appears in the GLM row
        // and adds one to the detected count.
        install(QStringLiteral("opencode"));
        answer(QStringLiteral("opencode_--version"), "1.0.0\n");
    }
};

// Covers the window's size limits, the sidebar's order on screen, the header of the chosen
// destination and the way to a destination by keyboard.
TEST_F(SettingsWindowTest, TheWindowListsEightDestinationsAndNamesTheSelectedOne)
{
    open();
    EXPECT_EQ(m_window->size(), QSize(880, 650));
    // It may be resized, down to a size where its pages still hold.
    EXPECT_EQ(m_window->minimumSize(), QSize(760, 560));
    // A maximum above the opening size shows that the window can grow as well as shrink.
    EXPECT_GT(m_window->maximumWidth(), 880);
    EXPECT_GT(m_window->maximumHeight(), 650);
    const QStringList order { "general", "providers", "routing", "remote", "gateway",
        "orchestration", "doctor", "updates" };
    // Starts below zero so that an entry at the very top of the scene still passes the first
    // comparison. Each entry must then lie strictly lower than the one before, which tests the
    // order as drawn and not just the order in the list.
    double lastY = -1;
    for (const QString &id : order) {
        QQuickItem *entry = find(QStringLiteral("settingsDestination_") + id);
        ASSERT_NE(entry, nullptr) << id.toStdString();
        const double y = entry->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(y, lastY) << id.toStdString();
        lastY = y;
    }
    EXPECT_EQ(text("settingsHeaderTitle"), QStringLiteral("General"));
    EXPECT_EQ(text("settingsHeaderSubtitle"),
        QStringLiteral("Workspace defaults, appearance, and app information"));
    EXPECT_EQ(text("settingsVersion"), QStringLiteral("Version 0.10.1"));

    // Each title, semibold while its destination is chosen, stays inside its row.
    for (const QString &id : order) {
        QQuickItem *entry = find(QStringLiteral("settingsDestination_") + id);
        // Clicking first matters, because the title is at its widest only in the semibold weight
        // of the chosen entry.
        click(entry);
        auto *title = entry->findChild<QQuickItem *>(QStringLiteral("settingsDestinationTitle"));
        ASSERT_NE(title, nullptr) << id.toStdString();
        // Measures the drawn text and not the item, whose own width could fit the row while the
        // glyphs run past it. The right edge is mapped into the entry and must leave 4 pixels
        // free.
        const double right
            = title->mapToItem(entry, QPointF(title->property("paintedWidth").toDouble(), 0)).x();
        EXPECT_LE(right, entry->width() - 4) << id.toStdString();
    }

    click("settingsDestination_doctor");
    EXPECT_EQ(text("settingsHeaderTitle"), QStringLiteral("Doctor"));
    EXPECT_EQ(text("settingsHeaderSubtitle"),
        QStringLiteral("Diagnose providers, relay, updates, and project safety"));
    // Every destination has its own page.
    click("settingsDestination_gateway");
    EXPECT_EQ(text("settingsHeaderTitle"), QStringLiteral("Personal Gateway"));
    EXPECT_EQ(find("settingsPlaceholderPage"), nullptr);
    click("settingsDestination_remote");
    EXPECT_NE(find("remoteAccessPage"), nullptr);
    click("settingsDestination_orchestration");
    EXPECT_NE(find("fleetPage"), nullptr);

    // The keyboard reaches the destinations with Tab and chooses one with Space.
    QQuickItem *providers = find("settingsDestination_providers");
    // The fleet page's prompt editor lets Tab go on like any other field.
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, providers, 40));
    // visualFocus is true only when focus came from the keyboard, so this also shows that the
    // outline is drawn, not merely that the item has focus.
    EXPECT_TRUE(providers->property("visualFocus").toBool());
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_EQ(text("settingsHeaderTitle"), QStringLiteral("Providers"));
}

// The option cards, the provider rows and the install command's Copy answer the keyboard:
// each wears the outline when Tab brings the keys to it, and Space does what a click does.
TEST_F(SettingsWindowTest, ChoicesAndProviderRowsAnswerTheKeyboard)
{
    open();
    engine::AppModel &model = *m_model;
    // Focuses an item as Tab would, checks its outline, then presses Space. The Tab reason is
    // needed because an item focused for another reason need not show the ring. Scrolling comes
    // first so that the item is in view, and events are processed last so that the caller sees the
    // result of the key.
    auto press = [&](const char *name) {
        QQuickItem *item = find(name);
        EXPECT_NE(item, nullptr) << name;
        if (!item)
            return;
        scrollTo(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        EXPECT_TRUE(item->hasActiveFocus()) << name;
        EXPECT_TRUE(kestrove::testing::showsFocusRing(item)) << name;
        QTest::keyClick(m_window, Qt::Key_Space);
        QCoreApplication::processEvents();
    };
    go("routing");
    press("routingChoice_codex");
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::codex);
    press("approvalChoice_full_access");
    EXPECT_NE(find("fullAccessNotice"), nullptr);
    // The chosen card keeps the keys, so Tab goes on from it and not from the window's start.
    for (const char *name : { "approvalChoice_ask", "approvalChoice_full_access" }) {
        press(name);
        QQuickItem *card = find(name);
        ASSERT_NE(card, nullptr) << name;
        EXPECT_TRUE(card->hasActiveFocus()) << name;
    }

    go("providers");
    press("providerRow_claude");
    EXPECT_EQ(text("providerDetailTitle"), QStringLiteral("Claude"));
    EXPECT_TRUE(find("providerRow_claude") && find("providerRow_claude")->hasActiveFocus());
    // Nothing is installed in this test, so the Grok page offers its install command and with it
    // the Copy button.
    press("providerRow_grok");
    // The count shows that Space caused one new write; the text alone could not tell one copy from
    // two.
    const int writes = m_clipboard->writeCount();
    press("installCommandCopy");
    EXPECT_EQ(m_clipboard->writeCount(), writes + 1);
    EXPECT_EQ(m_clipboard->text(), providers::ProviderSetup::grokInstallCommand);
}

// The scale moves in steps of ten points between 80% and 150%, and the button that would leave the
// range is disabled at each end.
TEST_F(SettingsWindowTest, GeneralChangesTheInterfaceSizeInSteps)
{
    open();
    engine::AppModel &model = *m_model;
    EXPECT_EQ(text("scalePercent"), QStringLiteral("100%"));
    // Reset is available only away from 100%, so it is disabled here, enabled after one step up
    // and of no use again after the click.
    EXPECT_FALSE(enabled("scaleReset"));
    click("scalePlus");
    EXPECT_EQ(text("scalePercent"), QStringLiteral("110%"));
    EXPECT_TRUE(enabled("scaleReset"));
    click("scaleReset");
    EXPECT_EQ(text("scalePercent"), QStringLiteral("100%"));

    // Set through the model, not by clicks, to show that the page follows changes made elsewhere,
    // such as by a shortcut.
    model.setInterfaceScale(0.8);
    EXPECT_EQ(text("scalePercent"), QStringLiteral("80%"));
    EXPECT_FALSE(enabled("scaleMinus"));
    // Seven steps of 0.1 lead from 0.8 to the upper limit of 1.5.
    for (int i = 0; i < 7; ++i)
        click("scalePlus");
    EXPECT_EQ(text("scalePercent"), QStringLiteral("150%"));
    EXPECT_FALSE(enabled("scalePlus"));
    EXPECT_DOUBLE_EQ(model.interfaceScale(), 1.5);
    // The stored value is compared exactly, without the small tolerance of the line above, so
    // repeated steps must not leave a rounding error in the defaults.
    EXPECT_EQ(m_defaults->number(QStringLiteral("interfaceScale.v1")), 1.5);
    // The size hint names this desktop's own shortcuts.
    EXPECT_EQ(text("interfaceSizeHint"),
        QStringLiteral("Also available with Ctrl++, Ctrl+\u2212, and Ctrl+0."));
}

// The model is changed behind an open window, so these checks depend on the pill and the row being
// bound to it and not filled once.
TEST_F(SettingsWindowTest, GeneralShowsTheApprovalModeAndItsHelp)
{
    open();
    engine::AppModel &model = *m_model;
    QQuickItem *pill = find("approvalPill");
    ASSERT_NE(pill, nullptr);
    // QColor::name() leaves out the alpha channel, so only the hue is compared and a translucent
    // tint would still match.
    EXPECT_EQ(pill->property("tint").value<QColor>().name(), Theme::acidSoft().name());
    model.setPermissionMode(QStringLiteral("full_access"));
    EXPECT_EQ(pill->property("text").toString(), QStringLiteral("Full access"));
    EXPECT_EQ(pill->property("tint").value<QColor>().name(), Theme::warning().name());

    // The approval help depends on the provider as well as on the mode: under local first it is
    // the local runtime's text, under automatic it is Grok's. Full access stays set throughout, so
    // only the provider differs between the two checks.
    model.setRoutingMode(QStringLiteral("local_first"));
    EXPECT_EQ(textIn("approvalRow", "rowDetail"),
        model::detail(model::GrokPermissionMode::fullAccess, model::AgentProvider::local));
    EXPECT_EQ(text("routingPill"), QStringLiteral("Local first"));
    model.setRoutingMode(QStringLiteral("automatic"));
    EXPECT_EQ(textIn("approvalRow", "rowDetail"),
        model::detail(model::GrokPermissionMode::fullAccess, model::AgentProvider::grok));
}

// Looks at the count, the status in each row and the path field, whose edits are stored and start
// a new detection.
TEST_F(SettingsWindowTest, ProvidersCountTheDetectedRuntimesAndStoreTypedPaths)
{
    installThreeRuntimes();
    open();
    go("providers");
    // Three of seven: Codex counts although it is signed out, Claude is ready, and GLM is found
    // through OpenCode.
    EXPECT_EQ(text("providerCountLine"),
        kestrove::platform::DesktopWords::say(QStringLiteral("3 of 7 detected on this Mac")));
    EXPECT_EQ(textIn("providerRow_codex", "providerStatusLabel"), QStringLiteral("Sign-in needed"));
    EXPECT_EQ(
        textIn("providerRow_claude", "providerStatusLabel"), QStringLiteral("2.0.1 (Claude Code)"));
    EXPECT_EQ(textIn("providerRow_grok", "providerStatusLabel"), QStringLiteral("Not installed"));

    click("providerRow_codex");
    EXPECT_EQ(text("providerDetailTitle"), QStringLiteral("ChatGPT / Codex"));
    // Codex has no install command, and its sign-in button does not depend on the flag.
    EXPECT_EQ(find("installCommand"), nullptr);
    EXPECT_EQ(text("providerPrimaryButton"), QStringLiteral("Log in with ChatGPT"));
    // Drops the detections made while opening, so the counts below come from typing alone.
    m_log.clear();
    type("executablePathField", QStringLiteral("/x/codex"));
    EXPECT_EQ(
        m_defaults->string(QStringLiteral("codexExecutablePath")), QStringLiteral("/x/codex"));
    // The path "/x/codex" has eight characters, and each one stores a new value and asks Codex,
    // and only Codex, again.
    EXPECT_EQ(m_log.count(QStringLiteral("codex")), 8); // one detection per keystroke
    EXPECT_EQ(m_log.size(), 8);
    // The same value again starts nothing.
    m_presenter->setCodexExecutablePath(QStringLiteral("/x/codex"));
    EXPECT_EQ(m_log.size(), 8);
}

// The log names executables, not providers, so GLM appears as opencode. Tasklet has no entry
// because it is configured by a webhook and has no runtime to look for.
TEST_F(SettingsWindowTest, RefreshAllAsksEveryRuntimeInOrder)
{
    open();
    go("providers");
    m_log.clear();
    click("refreshAllButton");
    EXPECT_EQ(m_log, (QStringList { "grok", "codex", "kimi", "opencode", "claude", "local" }));
}

// The chosen page, the chosen provider and half-filled forms belong to the presenter, not to the
// model, so they last only as long as the window.
TEST_F(SettingsWindowTest, ANewWindowStartsWithFreshViewState)
{
    open();
    m_presenter->setDestination(QStringLiteral("providers"));
    m_presenter->setSelectedProvider(QStringLiteral("claude"));
    m_presenter->setProperty("fleetName", QStringLiteral("Build box"));
    // An unknown destination is ignored and the present one kept, so a wrong id cannot leave the
    // window without a page.
    m_presenter->setDestination(QStringLiteral("nowhere"));
    EXPECT_EQ(m_presenter->destination(), QStringLiteral("providers"));
    // The same model is passed on, so whatever returns to its default below was held by the
    // window's side alone.
    reopen(*m_model);
    EXPECT_EQ(m_presenter->destination(), QStringLiteral("general"));
    EXPECT_EQ(m_presenter->selectedProvider(), QStringLiteral("grok"));
    EXPECT_EQ(m_presenter->property("fleetName").toString(), QStringLiteral("Remote host"));
    EXPECT_EQ(m_presenter->property("fleetPlatform").toString(), QStringLiteral("linux"));
    EXPECT_EQ(m_presenter->property("automationProvider").toString(), QStringLiteral("codex"));
    EXPECT_EQ(m_presenter->property("automationTrigger").toString(), QStringLiteral("manual"));
    EXPECT_EQ(m_presenter->property("automationHost").toString(), QStringLiteral("local"));
    EXPECT_EQ(text("settingsHeaderTitle"), QStringLiteral("General"));
}

// The install command and the login button exclude each other: the first is shown while Grok is
// missing, the second once it is found.
TEST_F(SettingsWindowTest, AMissingGrokBuildShowsItsInstallCommandUntilFound)
{
    open();
    go("providers");
    EXPECT_EQ(text("providerDetailTitle"), QStringLiteral("Grok Build"));
    const QString command = providers::ProviderSetup::grokInstallCommand;
    EXPECT_EQ(find("installCommand")->property("command").toString(), command);
    EXPECT_EQ(find("providerPrimaryButton"), nullptr);
    click("installCommandCopy");
    EXPECT_EQ(m_clipboard->text(), command);
    // Copy must work again straight after its first use, so no state left by that click may
    // disable it.
    click("installCommandCopy");
    EXPECT_EQ(m_clipboard->text(), command);

    // Installing alone changes nothing on the page; the refresh click is what starts a new
    // detection, and its answer arrives later, hence the wait.
    install(QStringLiteral("grok"));
    answer(QStringLiteral("grok_--version"), "grok 0.9\n");
    click("providerRefreshButton");
    ASSERT_TRUE(waitUntil([&] { return find("providerPrimaryButton") != nullptr; }));
    EXPECT_EQ(text("providerPrimaryButton"), QStringLiteral("Log in with SuperGrok"));
    EXPECT_EQ(find("installCommand"), nullptr);
}

// Runs the chooser twice, first cancelled and then answered, with the fixture giving the reply
// instead of a dialog.
TEST_F(SettingsWindowTest, TheExecutableChooserStoresWhatWasChosen)
{
    open();
    go("providers");
    // No value means the dialog was cancelled. The title shows that it was asked, and the defaults
    // must then hold no key at all, which differs from holding an empty path.
    m_chooser.answer = std::nullopt;
    click("chooseExecutableButton");
    EXPECT_EQ(m_chooser.titles, QStringList { QStringLiteral("Choose the Grok Build executable") });
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("grokExecutablePath")));
    m_chooser.answer = QStringLiteral("/opt/grok/bin/grok");
    m_log.clear();
    click("chooseExecutableButton");
    EXPECT_EQ(m_defaults->string(QStringLiteral("grokExecutablePath")),
        QStringLiteral("/opt/grok/bin/grok"));
    // A chosen path is stored in one go and so starts a single detection, unlike a typed one,
    // which starts one per character.
    EXPECT_EQ(m_log, QStringList { QStringLiteral("grok") });
    EXPECT_EQ(textIn("cliPane", "executablePathField"), QStringLiteral("/opt/grok/bin/grok"));
}

// Without a chooser given to it, the window's own chooser asks: it starts in the home folder
// with the keys in its list, and Return takes the file under the cursor.
TEST_F(SettingsWindowTest, TheWindowsOwnChooserTakesAnExecutableByKeys)
{
    // Has to be set before open(), as the window is told at that point whether a chooser is
    // supplied or it must use its own.
    m_windowChooses = true;
    open();
    go("providers");
    click("chooseExecutableButton");
    QObject *chooser = nullptr;
    // The popup counts as opened only after its opening has finished, so the pointer is fetched
    // and tested again until then.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        chooser = m_window->findChild<QObject *>(QStringLiteral("executableChooser"));
        return chooser && chooser->property("opened").toBool();
    }));
    EXPECT_EQ(
        chooser->property("title").toString(), QStringLiteral("Choose the Grok Build executable"));
    EXPECT_EQ(chooser->property("folder").toString(), QDir::homePath());
    // The temporary folder holds one file, so row 0 of the list is certain to be that file. The
    // home folder's contents would differ from machine to machine.
    QTemporaryDir bin;
    kestrove::testing::writeFile(bin.filePath(QStringLiteral("grok")), "#!/bin/sh\n");
    chooser->setProperty("folder", bin.path());
    auto *content = chooser->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    QQuickItem *list = nullptr;
    // Return is sent to whichever item has focus, so the key must wait until the list has it and
    // its cursor is on the first row.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        list = content->findChild<QQuickItem *>(QStringLiteral("chooserList"));
        return list && list->hasActiveFocus() && list->property("currentIndex").toInt() == 0;
    }));
    QTest::keyClick(m_window, Qt::Key_Return);
    // The path is stored after the key has been handled, so the defaults are polled instead of
    // read once.
    EXPECT_TRUE(kestrove::testing::waitUntil([&] {
        return m_defaults->string(QStringLiteral("grokExecutablePath"))
            == bin.filePath(QStringLiteral("grok"));
    }));
    EXPECT_FALSE(chooser->property("visible").toBool());
}

TEST_F(SettingsWindowTest, TheGLMHintFollowsThePlanPrefix)
{
    open();
    go("providers");
    click("providerRow_glm");
    // Clears the model name first, so the hint starts red whatever default the setting has.
    m_presenter->setGlmModel(QString());
    QQuickItem *hint = find("glmHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(colorOf(hint).name(), Theme::red().name());
    m_log.clear();
    // Typed in capitals to show that the hint accepts the plan prefix in any case, while the
    // stored value keeps the spelling as typed.
    type("glmModelField", QStringLiteral("ZAI-CODING-PLAN/GLM-5"));
    EXPECT_EQ(m_defaults->string(QStringLiteral("openCodeGLMModel")),
        QStringLiteral("ZAI-CODING-PLAN/GLM-5"));
    EXPECT_EQ(colorOf(hint).name(), Theme::muted().name());
    EXPECT_TRUE(m_log.isEmpty()); // a model name starts no detection
}

TEST_F(SettingsWindowTest, TheLocalRuntimeKindShowsItsServerAddress)
{
    open();
    go("providers");
    click("providerRow_local");
    // The open list names every kind, as the closed box names the chosen one.
    QStringList kinds;
    // The expected labels come from the presenter's own list, so a new kind needs no change here
    // but must appear in the open list.
    for (const auto &kind : SettingsPresenter::localRuntimeKinds())
        kinds << kind.label;
    EXPECT_EQ(kestrove::testing::openListTexts(find("localRuntimeKindPicker")), kinds);
    m_log.clear();
    // The automatic kind has no address to enter, so the field is absent; picking a specific kind
    // brings it in with that server's usual address as its placeholder.
    m_presenter->setLocalRuntimeKind(QStringLiteral("automatic"));
    EXPECT_EQ(find("serverURLField"), nullptr);
    m_presenter->setLocalRuntimeKind(QStringLiteral("lm_studio"));
    QQuickItem *field = find("serverURLField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(
        field->property("placeholderText").toString(), QStringLiteral("http://127.0.0.1:1234/v1"));
    // Each of the two kind changes started one local detection.
    EXPECT_EQ(m_log, (QStringList { QStringLiteral("local"), QStringLiteral("local") }));
    type("serverURLField", QStringLiteral("http://10.0.0.2:1234/v1"));
    EXPECT_EQ(m_defaults->string(QStringLiteral("localRuntimeBaseURL.v1")),
        QStringLiteral("http://10.0.0.2:1234/v1"));
    EXPECT_EQ(m_log.size(), 2); // the address alone starts no detection
}

// Follows one webhook from typing through saving, a new window and removal, comparing the field,
// the status, the model and the stored value on the way.
TEST_F(SettingsWindowTest, TheTaskletWebhookIsCheckedAsTypedSavedTrimmedAndRemoved)
{
    open();
    go("providers");
    click("providerRow_tasklet");
    QQuickItem *field = find("webhookField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("echoMode").toInt(), 3); // password echo on edit
    EXPECT_EQ(text("taskletStatusLabel"), QStringLiteral("Not configured"));
    // The spaces around the address are deliberate. The status judges the trimmed text and so
    // reads ready before anything is saved, both on the page and in the provider's row.
    type("webhookField", QStringLiteral("  https://hooks.example.com/in/abc "));
    EXPECT_EQ(text("taskletStatusLabel"), QStringLiteral("Webhook ready"));
    EXPECT_EQ(
        textIn("providerRow_tasklet", "providerStatusLabel"), QStringLiteral("Webhook ready"));

    click("saveWebhookButton");
    // Saving writes the trimmed address back into the field, which is how the end of the save
    // becomes visible here.
    ASSERT_TRUE(waitUntil([&] {
        return field->property("text").toString()
            == QStringLiteral("https://hooks.example.com/in/abc");
    }));
    EXPECT_TRUE(m_model->taskletConfigured());
    // Reads the stored value directly, so a model that only remembered the address in memory would
    // not pass.
    EXPECT_EQ(agents::TaskletConfiguration::loadWebhookURL(),
        QStringLiteral("https://hooks.example.com/in/abc"));

    // A new window reads the stored webhook back.
    reopen(*m_model);
    go("providers");
    m_presenter->setSelectedProvider(QStringLiteral("tasklet"));
    ASSERT_TRUE(waitUntil([&] {
        return text("webhookField") == QStringLiteral("https://hooks.example.com/in/abc");
    }));

    click("removeWebhookButton");
    // The field and the status clear at once, while the model follows later and is waited for
    // before the stored value is read.
    EXPECT_EQ(text("webhookField"), QString());
    EXPECT_EQ(text("taskletStatusLabel"), QStringLiteral("Not configured"));
    ASSERT_TRUE(waitUntil([&] { return !m_model->taskletConfigured(); }));
    EXPECT_EQ(agents::TaskletConfiguration::loadWebhookURL(), QString());
}

TEST_F(SettingsWindowTest, TheUsagePanelShowsMetersCreditsAndTheLimit)
{
    open();
    go("providers");
    click("providerRow_codex");
    // Without reported usage the panel is left out entirely instead of being shown empty.
    EXPECT_EQ(find("providerUsagePanel"), nullptr);
    model::ProviderUsage usage;
    usage.provider = model::AgentProvider::codex;
    // The two values lie on either side of the limit. Meter 0 at 99.5 rounds to "100%" but keeps
    // the normal colour, and meter 1 at exactly 100 turns red.
    usage.primaryUsedPercent = 99.5;
    usage.secondaryUsedPercent = 100;
    usage.manualResetCredits = 1;
    m_model->setProviderUsage({ { model::AgentProvider::codex, usage } });
    ASSERT_NE(find("providerUsagePanel"), nullptr);
    EXPECT_EQ(textIn("usageMeter_0", "usagePercent"), QStringLiteral("100%"));
    EXPECT_EQ(colorOf(findIn(find("usageMeter_0"), QStringLiteral("usageBar"))).name(),
        Theme::acidSoft().name());
    EXPECT_EQ(colorOf(findIn(find("usageMeter_1"), QStringLiteral("usageBar"))).name(),
        Theme::red().name());
    EXPECT_EQ(text("usageCredits"), QStringLiteral("1 reset credit"));
    // A full meter alone does not bring up the badge; that takes the exhausted flag, set in the
    // next step.
    EXPECT_EQ(find("usageLimitBadge"), nullptr);

    // Zero is a reported value and keeps its line, unlike a count that was never set. The changed
    // copy must be handed to the model again, as editing the local one has no effect on the page.
    usage.manualResetCredits = 0;
    usage.exhausted = true;
    m_model->setProviderUsage({ { model::AgentProvider::codex, usage } });
    EXPECT_EQ(text("usageCredits"), QStringLiteral("0 reset credits"));
    EXPECT_EQ(text("usageLimitBadge"), QStringLiteral("LIMIT REACHED"));
}

// Routing and approval are locked while a turn is running, but the switch that blocks metered APIs
// stays usable.
TEST_F(SettingsWindowTest, RoutingCardsWaitForTheTurnWhileMeteredAPIsStillSwitch)
{
    open();
    go("routing");
    engine::AppModel &model = *m_model;
    model.setConnectionState(model::ConnectionState::working());
    // The rest of the test makes sense only if the working state really locks the mode, so it
    // stops here otherwise.
    ASSERT_FALSE(model.canChangePermissionMode());
    EXPECT_FALSE(enabled("routingChoice_codex"));
    EXPECT_FALSE(enabled("approvalChoice_full_access"));
    // The click on a disabled card must leave the routing mode at automatic, its value from the
    // start.
    click("routingChoice_codex");
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::automatic);
    // Remembers the starting value, so the test does not depend on the default: one click inverts
    // it and Space below restores it.
    const bool metered = model.noMeteredAPIs();
    click("blockMeteredSwitch");
    EXPECT_EQ(model.noMeteredAPIs(), !metered);
    // The click left the keys where they were; Tab reaches the switch, outlined, and Space
    // flips it back.
    QQuickItem *meteredSwitch = find("blockMeteredSwitch");
    // A mouse click does not take the keyboard focus, so the ring seen after tabbing can only come
    // from the Tab key.
    EXPECT_FALSE(meteredSwitch->hasActiveFocus());
    EXPECT_FALSE(kestrove::testing::showsFocusRing(meteredSwitch));
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, meteredSwitch));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(meteredSwitch));
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_EQ(model.noMeteredAPIs(), metered);

    // Going idle unlocks the same card without reopening the page, and the click that was ignored
    // before now takes effect.
    model.setConnectionState(model::ConnectionState::idle());
    EXPECT_TRUE(enabled("routingChoice_codex"));
    click("routingChoice_codex");
    EXPECT_EQ(model.routingMode(), model::ProviderRoutingMode::codex);
    // The warning belongs to full access only: it is absent before, appears with that choice and
    // goes away with ask.
    EXPECT_EQ(find("fullAccessNotice"), nullptr);
    click("approvalChoice_full_access");
    EXPECT_EQ(model.permissionMode(), model::GrokPermissionMode::fullAccess);
    EXPECT_NE(find("fullAccessNotice"), nullptr);
    click("approvalChoice_ask");
    EXPECT_EQ(find("fullAccessNotice"), nullptr);
}

TEST_F(SettingsWindowTest, TheSessionInboxShowsEachProvidersScan)
{
    open();
    go("routing");
    EXPECT_EQ(text("inboxScanHint"),
        QStringLiteral("Scans local provider indexes every 30 seconds. No credentials or "
                       "transcripts are copied."));
    using State = model::ExternalSessionDiscoveryState;
    using model::AgentProvider;
    // Three providers get a report, each in a different state, and Kimi is left out on purpose to
    // show how a provider without one reads.
    QMap<AgentProvider, model::ExternalSessionDiscoveryReport> reports;
    reports.insert(AgentProvider::grok, { AgentProvider::grok, State::available(1) });
    reports.insert(AgentProvider::codex,
        { AgentProvider::codex, State::failed(QStringLiteral("The index could not be read.")) });
    reports.insert(AgentProvider::claude,
        { AgentProvider::claude, State::resumeOnly(QStringLiteral("Resume by session id.")) });
    m_model->setExternalSessionReports(reports);
    m_model->setExternalSessionLastRefresh(QDateTime::currentDateTimeUtc());
    // The new-session count stays hidden until a scan has imported something, even though reports
    // and a scan time are already there.
    EXPECT_EQ(find("inboxNewCount"), nullptr);
    m_model->setExternalSessionLastImportedCount(3);

    QQuickItem *grok = find("inboxStatus_grok");
    QQuickItem *codex = find("inboxStatus_codex");
    QQuickItem *claude = find("inboxStatus_claude");
    ASSERT_TRUE(grok && codex && claude);
    // The label is the short status and the help is its longer form. For a failed scan, the help
    // carries the reason given in the report.
    EXPECT_EQ(grok->property("label").toString(), QStringLiteral("1 recent session"));
    EXPECT_EQ(grok->property("help").toString(),
        QStringLiteral("Found 1 recent session in the provider's supported index."));
    EXPECT_EQ(codex->property("label").toString(), QStringLiteral("Scan failed"));
    EXPECT_EQ(codex->property("help").toString(), QStringLiteral("The index could not be read."));
    // A provider that can only resume by id has no index to scan, so its label says so instead of
    // giving a count of zero.
    EXPECT_EQ(claude->property("label").toString(), QStringLiteral("No auto catalog"));
    EXPECT_EQ(
        find("inboxStatus_kimi")->property("label").toString(), QStringLiteral("Not checked"));
    EXPECT_EQ(text("inboxNewCount"), QStringLiteral("· 3 new"));
    EXPECT_TRUE(text("inboxLastChecked").startsWith(QStringLiteral("Last checked ")));
}

TEST_F(SettingsWindowTest, TheDoctorRunsAndListsOneRowPerCheck)
{
    open();
    go("doctor");
    EXPECT_EQ(textIn("doctorNotice", "noticeTitle"), QStringLiteral("Ready to inspect"));
    EXPECT_TRUE(enabled("runDiagnosticsButton"));
    // The run may end within the click's own event processing: look while it runs.
    bool sawRunning = false;
    // Starts as true, the wrong answer, so the check below passes only if the handler ran during
    // the run and saw the button disabled.
    bool enabledWhileRunning = true;
    // The signal fires both when the run starts and as it changes, so reports that are not running
    // are skipped. The presenter is the context object, which ends the connection if it is
    // destroyed first.
    QObject::connect(
        m_model.get(), &engine::AppModel::diagnosticReportChanged, m_presenter.get(), [&] {
            if (!m_model->diagnosticReport().isRunning)
                return;
            sawRunning = true;
            enabledWhileRunning = enabled("runDiagnosticsButton");
        });
    click("runDiagnosticsButton");
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(enabledWhileRunning);
    // The diagnostics really run here, so the wait allows up to 20 seconds instead of the default.
    ASSERT_TRUE(waitUntil([&] { return !m_model->diagnosticReport().isRunning; }, 20000));
    const auto &report = m_model->diagnosticReport();
    ASSERT_FALSE(report.checks.isEmpty());
    // Row names are built from the check ids, so ids must be unique within a report for each row
    // to be found.
    for (const auto &check : report.checks)
        EXPECT_NE(find(QStringLiteral("doctorRow_") + check.id), nullptr) << check.id.toStdString();
    EXPECT_EQ(find("doctorNotice"), nullptr);

    // A report made by hand replaces the real one, giving a fixed count and a known status
    // whatever the machine's own checks said.
    model::DiagnosticReport one = model::DiagnosticReport::create(QDateTime::currentDateTimeUtc());
    model::DiagnosticCheck check;
    check.id = QStringLiteral("workspace");
    check.title = QStringLiteral("Project");
    check.detail = QStringLiteral("Ready.");
    check.status = model::DiagnosticStatus::passed;
    // The advice is set although the check passed, to show that its row leaves the remediation
    // out.
    check.remediation = QStringLiteral("Open a project.");
    one.checks = { check };
    m_model->setDiagnosticReport(one);
    // The summary does not adapt its noun to the number, so a single check reads "1 checks".
    EXPECT_EQ(text("doctorSummary"), QStringLiteral("1 checks · 0 need attention"));
    EXPECT_NE(find("doctorRow_workspace"), nullptr);
    EXPECT_EQ(find("doctorRemediation_workspace"), nullptr);

    // Run from the keyboard, the button is disabled while the run lasts and has the keys,
    // with its outline, again once it ends: Tab goes on from there, not from the top.
    QQuickItem *run = find("runDiagnosticsButton");
    run->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !m_model->diagnosticReport().isRunning; }, 20000));
    // A disabled item loses the keyboard focus, so the page has to hand it back after the run, and
    // that may come slightly after the report changes.
    EXPECT_TRUE(waitUntil([&] { return run->hasActiveFocus(); }));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(run));
}

// Goes through the feed address, a failed check and a postponed update, in that order; each part
// relies on the state the one before it leaves.
TEST_F(SettingsWindowTest, UpdatesFollowTheFeedAndTheWaitingUpdate)
{
    open();
    go("updates");
    EXPECT_EQ(find("updateStatusCard"), nullptr);
    EXPECT_TRUE(enabled("checkForUpdatesButton"));
    EXPECT_TRUE(enabled("automaticChecksSwitch"));
    // An http address is stored as typed but refused for use: checking and the automatic switch
    // are disabled and the line below turns to the warning colour.
    type("feedURLField", QStringLiteral("http://example.com/appcast.xml"), true);
    EXPECT_EQ(m_updates->feedURL(), QStringLiteral("http://example.com/appcast.xml"));
    EXPECT_FALSE(enabled("checkForUpdatesButton"));
    EXPECT_FALSE(enabled("automaticChecksSwitch"));
    EXPECT_EQ(colorOf(find("feedStatusLine")).name(), Theme::warning().name());
    EXPECT_EQ(text("feedStatusLine"), m_updates->statusMessage());
    click("feedResetButton");
    EXPECT_EQ(m_updates->feedURL(), m_updates->defaultFeedURL());
    EXPECT_EQ(text("feedURLField"), m_updates->defaultFeedURL());
    EXPECT_TRUE(enabled("checkForUpdatesButton"));
    EXPECT_TRUE(enabled("automaticChecksSwitch"));
    // Taken after the reset, while the feed is valid, so it can be compared once a check has
    // failed.
    const QString feedLine = text("feedStatusLine");

    // A check that fails shows in the status card; the source line still says what the feed
    // setting means, under its shield.
    click("checkForUpdatesButton");
    // The fixture's updater reports the failure on demand, so no network is needed.
    m_updater->failCheck(QStringLiteral("Host kestrove.app not found"));
    ASSERT_NE(find("updateStatusCard"), nullptr);
    EXPECT_TRUE(m_updates->statusMessage().contains(QStringLiteral("not found")));
    EXPECT_EQ(text("feedStatusLine"), feedLine);
    EXPECT_FALSE(feedLine.contains(QStringLiteral("not found")));

    // Work is running: the update waits until idle, and "Not now" is offered meanwhile.
    m_updates->setActivityProvider([] { return model::UpdateActivitySummary { 1, 0 }; });
    click("checkForUpdatesButton");
    ASSERT_TRUE(m_updates->remoteStatus().requiresDecision);
    ASSERT_NE(find("updateStatusCard"), nullptr);
    // While the decision is still open there is nothing to postpone, so "Not now" appears only
    // after waiting has been chosen, and leaves again once the wait is cancelled.
    EXPECT_EQ(find("notNowButton"), nullptr);
    m_updates->resolveSafetyDecision(QStringLiteral("wait_until_idle"));
    ASSERT_TRUE(m_updates->waitingUntilIdle());
    click("notNowButton");
    EXPECT_FALSE(m_updates->waitingUntilIdle());
    EXPECT_EQ(find("notNowButton"), nullptr);
}

// A provider's name and badge stand whole beside a long status: the status gives way first.
TEST_F(SettingsWindowTest, TheProvidersNameIsNotCutForItsStatus)
{
    open();
    // The status is set on the model directly, with a version long enough to compete with the
    // title for room.
    m_model->setClaudeInstallStatus(model::ClaudeInstallStatus::installed(
        QStringLiteral("/opt/claude/bin/claude"), QStringLiteral("2.1.0 (Claude Code)"), true));
    go("providers");
    QQuickItem *row = find("providerRow_claude");
    ASSERT_NE(row, nullptr);
    scrollTo(row);
    QTest::mouseClick(m_window, Qt::LeftButton, {},
        row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QCoreApplication::processEvents();
    QQuickItem *title = find("providerDetailTitle");
    QQuickItem *status = find("providerDetailStatus");
    ASSERT_TRUE(title && status);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Claude"));
    EXPECT_FALSE(title->property("truncated").toBool());
    QQuickItem *label = findIn(status, QStringLiteral("statusPillLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->property("text").toString().contains(QStringLiteral("2.1.0")));
    // The status is cut, not hidden: its capsule stays inside the page, wide enough to read
    // its start.
    EXPECT_GE(label->width(), 40);
    EXPECT_LE(label->width(), label->implicitWidth());
    EXPECT_LE(status->x() + status->width(), status->parentItem()->width());
    // The title and the status may have different parents, so the title's right edge is mapped
    // into the status's parent before the two are compared. The status must start at or after it,
    // which rules out an overlap.
    EXPECT_GE(status->x(), title->mapToItem(status->parentItem(), QPointF(title->width(), 0)).x());
}

// Every item named `name`, shown or not.
QQuickItem *anyNamed(QQuickItem *item, const QString &name)
{
    // Lets callers pass an item that may be missing without checking it first.
    if (!item)
        return nullptr;
    // The item itself is tested before its children, so the search goes depth first and stops at
    // the first match. With a repeated name, the outermost item on the earliest branch wins.
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = anyNamed(child, name))
            return found;
    return nullptr;
}

// The provider list ends between two rows, never half-way through one, and its scroll bar
// is there only while the list scrolls; so is the page's, on the other destinations.
TEST_F(SettingsWindowTest, ListsShowWholeRowsAndAScrollBarOnlyWhenTheyScroll)
{
    open();
    go("providers");
    // Run once for each window height. An ASSERT in a lambda leaves only the lambda, so a failure
    // at one size still lets the next size be checked.
    const auto check = [&](const char *size) {
        QQuickItem *list = find("providerListScroll");
        // The bar is searched for whether shown or not, because its being hidden is one of the
        // results to test.
        QQuickItem *bar
            = anyNamed(m_window->contentItem(), QStringLiteral("providerListScrollBar"));
        ASSERT_TRUE(list && bar) << size;
        const double height = list->height();
        const double content = list->property("contentHeight").toDouble();
        EXPECT_GT(height, 0) << size;
        int rows = 0;
        for (const QString provider :
            { "grok", "codex", "kimi", "glm", "claude", "local", "tasklet" }) {
            QQuickItem *row = find(("providerRow_" + provider).toUtf8().constData());
            ASSERT_NE(row, nullptr) << provider.toStdString();
            const QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
            const double top = row->mapToItem(content, QPointF(0, 0)).y();
            const double bottom = top + row->height();
            // A row must end above the list's lower edge or begin below it, with half a pixel
            // allowed for rounding. In a list 130 high, a row from 100 to 148 fails both
            // conditions, as 148 is over 130.5 and 100 is under 129.5.
            EXPECT_TRUE(bottom <= height + 0.5 || top >= height - 0.5)
                << size << " " << provider.toStdString() << " " << top << ".." << bottom << " in "
                << height;
            // The comparison adds 1 for each row that is fully visible. At least one is required,
            // since a list too short for any row would pass the check above.
            rows += bottom <= height + 0.5;
        }
        EXPECT_GE(rows, 1) << size;
        // Ties the bar to real overflow in both directions: shown when the content is higher than
        // the list, hidden when it fits.
        EXPECT_EQ(bar->isVisible(), content > height + 0.5) << size << " " << content;
    };
    check("opening size");
    m_window->resize(m_window->width(), 1000);
    QCoreApplication::processEvents();
    check("tall");
    // With room to spare the list is exactly as high as its rows, leaving no blank strip below the
    // last one.
    EXPECT_EQ(find("providerListScroll")->height(),
        find("providerListScroll")->property("contentHeight").toDouble());
    m_window->resize(m_window->width(), m_window->minimumHeight());
    QCoreApplication::processEvents();
    check("smallest");
    EXPECT_LT(find("providerListScroll")->height(),
        find("providerListScroll")->property("contentHeight").toDouble());

    go("general");
    QQuickItem *page = find("settingsPageScroll");
    QQuickItem *pageBar
        = anyNamed(m_window->contentItem(), QStringLiteral("settingsPageScrollBar"));
    ASSERT_TRUE(page && pageBar);
    // Uses the same half-pixel margin as the list, so a rounding difference does not count as
    // scrolling.
    const auto scrolls = [&] {
        auto *flickable = page->property("contentItem").value<QQuickItem *>();
        return flickable->property("contentHeight").toDouble() > flickable->height() + 0.5;
    };
    // The window is still at its minimum height from the step above, which is why the General page
    // overflows here and no longer does at 1000.
    EXPECT_TRUE(scrolls());
    EXPECT_TRUE(pageBar->isVisible());
    m_window->resize(m_window->width(), 1000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scrolls());
    EXPECT_FALSE(pageBar->isVisible());
}

// What About says, from the build's facts and the model's detections, and the logs
// folder it hands to the desktop (made first when missing; why, when nothing opens it).
TEST_F(SettingsWindowTest, AboutNamesTheBuildTheLicenceAndTheRuntimesFound)
{
    installThreeRuntimes();
    open();
    // The build facts are given in the order version, build number, commit, date and licence. The
    // rows drop them step by step: a build number goes in brackets after the version, a missing
    // date shortens the build line, a missing commit empties it, and a missing licence is stated
    // openly instead of being left blank.
    const struct
    {
        AboutPresenter::Build build;
        const char *version;
        const char *buildText;
        const char *licence;
    } cases[] = {
        { { "0.10.1", "", "4231e36", "2026-12-15", "MIT" }, "Version 0.10.1",
            "Build 4231e36 of 2026-12-15", "Licence: MIT" },
        { { "0.10.1", "77", "4231e36", "", "" }, "Version 0.10.1 (77)", "Build 4231e36",
            "No licence was set for this build." },
        { { "0.10.1", "", "", "", "" }, "Version 0.10.1", "",
            "No licence was set for this build." },
    };
    for (const auto &c : cases) {
        AboutPresenter about(*m_model, c.build);
        EXPECT_EQ(about.versionText(), QString::fromUtf8(c.version));
        EXPECT_EQ(about.buildText(), QString::fromUtf8(c.buildText));
        // qVersion() is the version of Qt loaded at run time, so the text matches the library in
        // use even if the program was compiled against another.
        EXPECT_EQ(about.licenceText(),
            QString::fromUtf8(c.licence) + QStringLiteral("\nBuilt with Qt ")
                + QString::fromLatin1(qVersion())
                + QStringLiteral(", used under the GNU LGPL v3."));
    }

    AboutPresenter about(*m_model, AboutPresenter::thisBuild());
    // Only runtimes that were found are listed, one per line, in provider order. Codex appears
    // although it needs sign-in, and OpenCode's 1.0.0 stands under GLM.
    EXPECT_EQ(about.runtimesText(),
        QStringList(
            { rules::providerTitle(model::AgentProvider::codex) + ": Sign-in needed",
                rules::providerTitle(model::AgentProvider::glm) + ": 1.0.0",
                rules::providerTitle(model::AgentProvider::claude) + ": 2.0.1 (Claude Code)" })
            .join(u'\n'));
    // The spy must exist before the model changes, or the signal would be missed. One or more
    // signals are accepted, as a single change may be announced more than once.
    QSignalSpy changed(&about, &AboutPresenter::runtimesChanged);
    m_model->setClaudeInstallStatus(model::ClaudeInstallStatus::missing());
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(about.runtimesText().contains(QStringLiteral("2.0.1")));

    // The recording handoff notes each request instead of opening a folder on the desktop running
    // the tests.
    auto handoff = std::make_shared<platform::RecordingDesktopHandoff>();
    platform::DesktopHandoff::setShared(handoff);
    // The shared handoff is global to the process, so the guard puts it back even if the test ends
    // early.
    const auto restore = qScopeGuard([] { platform::DesktopHandoff::setShared(nullptr); });
    const QString folder = platform::AppPaths::logsDir();
    // Removed first, so that the folder found below can only have been made by openLogsFolder().
    QDir(folder).removeRecursively();
    about.openLogsFolder();
    EXPECT_EQ(handoff->calls(), QStringList { QStringLiteral("open:") + folder });
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Qt keeps owner, user, group and other bits in separate hex digits. The mask 0x0777 drops the
    // owner digit and keeps the other three, and the expected value is 0x0700: full access for the
    // user and none for group or others.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777,
        QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_TRUE(about.errorText().isEmpty());
    // Makes the recorder refuse the next request, so the same call now has to leave a message
    // naming the folder, where it left none before.
    handoff->opening = false;
    about.openLogsFolder();
    EXPECT_EQ(about.errorText(), platform::DesktopHandoff::openRefusedMessage(folder));
}

} // namespace
} // namespace kestrove::ui::settings::testing
