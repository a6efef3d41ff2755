// The section's presenter: what it shows for the model's state, what Generate, Return,
// Stop, Open and Move to Trash do, and the gallery's columns.
#include "ImagineFixture.h"

#include "ui/controls/ShellIcons.h"
#include "ui/imagine/ImagineSectionPresenter.h"

#include "model/Uuid.h"

#include <QFile>
#include <QIcon>
#include <QSignalSpy>

namespace kestrove::ui::imagine::testing {
namespace {

using model::ConnectionState;
using model::ImagineKind;

// The presenter is built on the first call to presenter(), so a test can fill the model before
// anything is bound to the library, as the Open and Trash test does.
class ImagineSectionPresenterTest : public ImagineFixture
{
protected:
    ImagineSectionPresenter &presenter()
    {
        // Later calls return the same object, so a reference taken at the start of a test stays
        // good until TearDown.
        if (!m_presenter) {
            m_presenter = std::make_unique<ImagineSectionPresenter>();
            m_presenter->setLibrary(&library());
        }
        return *m_presenter;
    }
    void TearDown() override
    {
        // The presenter was handed a plain pointer to the library, so it goes before the base
        // fixture takes its own objects down.
        m_presenter.reset();
        ImagineFixture::TearDown();
    }
    std::unique_ptr<ImagineSectionPresenter> m_presenter;
};

// The expected values follow one rule: n columns fit while n * 230 + (n - 1) * 14 is at most the
// inner width, and the tiles share what the gaps leave. For 764, three columns need 718 and four
// need 962, so there are three of (764 - 28) / 3. A single column stops growing at 360 and the
// spare width is split on both sides. Two columns never reach that cap, because a third one fits
// at 718.
TEST(ImagineGrid, ColumnsAreAdaptiveCentredAndInset)
{
    struct Case
    {
        double inner; // the width inside the insets of 18
        int columns;
        double tile;
        double leading;
    };
    // The pair 474 and 473 marks the step between two columns and one: a single missing unit turns
    // two tiles of 230 into one of 360, with 56.5 spare on each side.
    const QList<Case> cases {
        { 764, 3, (764 - 28) / 3.0, 18 },
        // One column at its widest, centred.
        { 400, 1, 360, 18 + 20 },
        { 230, 1, 230, 18 },
        { 2 * 230 + 14, 2, 230, 18 },
        { 2 * 230 + 13, 1, 360, 18 + (473 - 360) / 2.0 },
        // Narrower than one tile: the one column shrinks to fit.
        { 200, 1, 200, 18 },
        { 1964, 8, (1964 - 7 * 14) / 8.0, 18 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inner);
        // The function takes the outer width, so both insets of 18 are added back to the inner
        // width of the case.
        const auto layout = ImagineSectionPresenter::gridLayoutFor(c.inner + 36);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_DOUBLE_EQ(layout.tileWidth, c.tile);
        EXPECT_DOUBLE_EQ(layout.leading, c.leading);
    }
    // An outer width of 800 is the first case again: 764 inside, 736 without the gaps, 245.33 for
    // each tile.
    EXPECT_NEAR(ImagineSectionPresenter::gridLayoutFor(800).tileWidth, 245.3, 0.05);
    // The member form must agree with the static one, even on a presenter that has no library. 436
    // leaves 400 inside, so the 40 beyond the tile gives 20 on each side plus the inset.
    const ImagineGridLayout shown = ImagineSectionPresenter().gridLayout(436);
    EXPECT_EQ(shown.columns, 1);
    EXPECT_DOUBLE_EQ(shown.tileWidth, 360);
    EXPECT_DOUBLE_EQ(shown.leading, 38);
}

TEST(ImagineSymbols, EverySymbolOfTheSectionHasADesktopIcon)
{
    // QIcon::hasThemeIcon looks in the current icon theme, so the theme has to be installed before
    // the loop asks.
    controls::ShellIcons::installTheme();
    for (const char *symbol : { "photo", "video", "play.circle.fill", "arrow.up.forward.square",
             "wand.and.stars", "stop.fill" }) {
        const QString icon = controls::ShellIcons::iconFor(QString::fromUtf8(symbol));
        // An empty name means the symbol has no mapping at all, which ends the test there; a
        // mapped name that the theme lacks is reported below and the loop goes on.
        ASSERT_FALSE(icon.isEmpty()) << symbol;
        EXPECT_TRUE(QIcon::hasThemeIcon(icon)) << symbol << " -> " << icon.toStdString();
    }
}

TEST_F(ImagineSectionPresenterTest, ShowsWhatTheModelsStateAsks)
{
    ImagineSectionPresenter &section = presenter();
    // The spies count notifications, so the test also catches a signal sent when the shown value
    // did not change.
    QSignalSpy stop(&section, &ImagineSectionPresenter::showsStopChanged);
    QSignalSpy install(&section, &ImagineSectionPresenter::showsInstallChanged);
    QSignalSpy empty(&section, &ImagineSectionPresenter::showsEmptyChanged);
    EXPECT_FALSE(section.showsInstall());
    EXPECT_TRUE(section.showsEmpty());

    // Only working shows Stop.
    struct Step
    {
        ConnectionState state;
        bool stops;
    };
    for (const Step &step : { Step { ConnectionState::connecting(), false },
             Step { ConnectionState::working(), true }, Step { ConnectionState::ready(), false },
             Step { ConnectionState::failed(QStringLiteral("gone")), false },
             Step { ConnectionState::idle(), false } }) {
        // The steps build on each other: each state replaces the one before, so their order
        // decides how often the value flips.
        m_model->setImagineState(step.state);
        EXPECT_EQ(section.showsStop(), step.stops);
    }
    // Five states give two signals, one when working begins and one when ready follows it.
    // Connecting, failed and idle leave the value false.
    EXPECT_EQ(stop.count(), 2);

    // Only a missing Grok Build shows the install card; checking still shows the library.
    m_model->setInstallStatus(model::GrokInstallStatus::missing());
    EXPECT_TRUE(section.showsInstall());
    m_model->setInstallStatus(model::GrokInstallStatus::checking());
    EXPECT_FALSE(section.showsInstall());
    m_model->setInstallStatus(model::GrokInstallStatus::installed(QStringLiteral("/bin/grok"), {}));
    EXPECT_FALSE(section.showsInstall());
    // Missing turns the card on and checking turns it off. Installed finds it already off and must
    // not signal again.
    EXPECT_EQ(install.count(), 2);

    m_model->setImagineItems({ item(QStringLiteral("a fox")) });
    EXPECT_FALSE(section.showsEmpty());
    // Swapping one item for another keeps the library filled, so this step must not signal. The
    // two signals counted below come from the first item arriving and the last one leaving.
    m_model->setImagineItems({ item(QStringLiteral("a wolf")) });
    m_model->setImagineItems({});
    EXPECT_TRUE(section.showsEmpty());
    EXPECT_EQ(empty.count(), 2);
}

TEST_F(ImagineSectionPresenterTest, GenerateSendsTheTrimmedPromptAndEmptiesTheField)
{
    ImagineSectionPresenter &section = presenter();
    QSignalSpy enabled(&section, &ImagineSectionPresenter::canGenerateChanged);
    EXPECT_EQ(section.kindText(), QStringLiteral("image"));
    EXPECT_FALSE(section.canGenerate());

    // Blanks and line breaks: disabled, and neither Generate nor Return changes anything.
    section.setPrompt(QStringLiteral(" \n\t "));
    EXPECT_FALSE(section.canGenerate());
    section.generate();
    // The result says whether the key was taken. Return is swallowed even when there is nothing to
    // send, so it does not add a line break to the field.
    EXPECT_TRUE(section.handleReturn(false));
    EXPECT_EQ(section.prompt(), QStringLiteral(" \n\t "));
    EXPECT_TRUE(m_calls.generated.isEmpty());
    // The prompt did change, from empty to blanks, but whether it can be sent did not, so no
    // signal is due.
    EXPECT_EQ(enabled.count(), 0);

    section.setPrompt(QStringLiteral("  a red fox \n"));
    EXPECT_TRUE(section.canGenerate());
    section.generate();
    EXPECT_EQ(section.prompt(), QString());
    EXPECT_FALSE(section.canGenerate());
    // One signal for the typed text and one for the field emptied by generate().
    EXPECT_EQ(enabled.count(), 2);

    // Connecting or failed still generate (the model starts a fresh client).
    section.setKindText(QStringLiteral("video"));
    m_model->setImagineState(ConnectionState::connecting());
    section.setPrompt(QStringLiteral("a dancing cat"));
    EXPECT_TRUE(section.handleReturn(false));
    m_model->setImagineState(ConnectionState::failed(QStringLiteral("gone")));
    section.setPrompt(QStringLiteral("a sleeping owl"));
    section.generate();
    // Each record is the kind and the trimmed prompt. The first was sent before the switch to
    // video, so the list also proves that the kind is read when sending.
    EXPECT_EQ(m_calls.generated,
        (QStringList { QStringLiteral("image:a red fox"), QStringLiteral("video:a dancing cat"),
            QStringLiteral("video:a sleeping owl") }));

    // While working, Return keeps the text and sends nothing.
    m_model->setImagineState(ConnectionState::working());
    section.setPrompt(QStringLiteral("a second fox"));
    EXPECT_TRUE(section.handleReturn(false));
    section.generate();
    // Neither path may clear the field here, or the user would lose a prompt that was never sent.
    EXPECT_EQ(section.prompt(), QStringLiteral("a second fox"));
    EXPECT_EQ(m_calls.generated.size(), 3);

    // The input method keeps Return while it composes.
    m_model->setImagineState(ConnectionState::ready());
    // False lets the key go on to the input method. The state is ready and the prompt is filled,
    // so composing is the one thing that holds the prompt back.
    EXPECT_FALSE(section.handleReturn(true));
    EXPECT_EQ(section.prompt(), QStringLiteral("a second fox"));

    // An unknown kind leaves the kind alone.
    section.setKindText(QStringLiteral("sound"));
    // Video was chosen further up, so this shows that the earlier choice survives and is not reset
    // to image.
    EXPECT_EQ(section.kind(), ImagineKind::video);
    const QList<ImagineKindSegment> kinds = ImagineSectionPresenter::kinds();
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_EQ(kinds.at(0).label, QStringLiteral("Image"));
    EXPECT_EQ(kinds.at(1).symbol, QStringLiteral("video"));

    section.stop();
    EXPECT_EQ(m_calls.cancels, 1);
}

TEST_F(ImagineSectionPresenterTest, OpenHandsOverOnlyAFileThatIsThereAndTrashDeletes)
{
    // Apart from the prompt, the two items differ in the last argument, and only the first one's
    // file can be opened below.
    const model::ImagineItem kept = item(QStringLiteral("a fox"), ImagineKind::image, 0, true);
    const model::ImagineItem gone = item(QStringLiteral("a wolf"), ImagineKind::image, 0, false);
    m_model->setImagineItems({ kept, gone });
    ImagineSectionPresenter &section = presenter();

    section.open(model::uuidText(kept.id));
    section.open(model::uuidText(gone.id));
    section.open(model::uuidText(QUuid::createUuid()));
    // Three calls leave one record. The item without its file and the unknown id are both dropped
    // quietly, without an error message.
    EXPECT_EQ(m_handoff->calls(), QStringList { QStringLiteral("open:") + kept.localPath });
    EXPECT_FALSE(m_model->errorMessage());
    // Nothing on the desktop opens it: the user is told which file.
    m_handoff->opening = false;
    section.open(model::uuidText(kept.id));
    EXPECT_EQ(
        m_model->errorMessage(), platform::DesktopHandoff::openRefusedMessage(kept.localPath));

    // Watching rowsRemoved checks that the one row is taken out, so a view can keep the other
    // tiles as they are.
    QSignalSpy removed(&library(), &QAbstractItemModel::rowsRemoved);
    section.moveToTrash(model::uuidText(gone.id));
    // An ASSERT, because first() on an empty list would be invalid.
    ASSERT_EQ(m_calls.deleted.size(), 1);
    EXPECT_EQ(m_calls.deleted.first().id, gone.id);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(library().count(), 1);
    // The item has already left the model, so a repeated request, such as a double click, must not
    // delete a second time.
    section.moveToTrash(model::uuidText(gone.id));
    EXPECT_EQ(m_calls.deleted.size(), 1);
}

} // namespace
} // namespace kestrove::ui::imagine::testing
