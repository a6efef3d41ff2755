#include "support/ComboBoxProbe.h"
#include "support/FocusSupport.h"
#include "support/TestSupport.h"
#include "ui/controls/AltKey.h"
#include "ui/controls/DesktopHabits.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/controls/ShellIcons.h"

#include <QColor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)

using kestrove::ui::controls::AltKey;
using kestrove::ui::controls::DesktopHabits;
using kestrove::ui::controls::KestroveTheme;
using kestrove::ui::controls::ShellIcons;

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

struct Pair
{
    const char *use;
    QColor foreground;
    QColor background;
};

// Text the kit draws and the backgrounds it draws it on.
const std::vector<Pair> &textPairs()
{
    using T = KestroveTheme;
    static const std::vector<Pair> pairs {
        { "text on the canvas", T::text(), T::canvas() },
        { "text on the workspace", T::text(), T::workspace() },
        { "text on the sidebar", T::text(), T::sidebar() },
        { "text on a card", T::text(), T::panel() },
        { "text on a menu, popover, dialog or button", T::text(), T::panelRaised() },
        { "text on a highlighted menu row or selected sidebar row", T::text(), T::selected() },
        { "details on the canvas", T::muted(), T::canvas() },
        { "details on the sidebar", T::muted(), T::sidebar() },
        { "details on a card", T::muted(), T::panel() },
        { "dialog message, menu shortcut", T::muted(), T::panelRaised() },
        { "shortcut of a highlighted menu row", T::muted(), T::selected() },
        { "prominent button label", T::acidInk(), T::acid() },
        { "pressed inline prominent button label", T::acidInk(), T::acidSoft() },
        { "destructive button label", T::red(), T::panelRaised() },
        { "destructive menu row, highlighted", T::red(), T::selected() },
        { "accent text on a card", T::acidSoft(), T::panel() },
        { "accent text on the canvas", T::acidSoft(), T::canvas() },
        { "selected settings symbol", T::acid(), T::selected() },
        { "warning text on a card", T::warning(), T::panel() },
        { "status pill label", T::acidSoft(), T::over(withAlpha(T::acidSoft(), 0.1), T::panel()) },
        { "warning pill label", T::warning(), T::over(withAlpha(T::warning(), 0.1), T::panel()) },
        { "failure pill label", T::red(), T::over(withAlpha(T::red(), 0.1), T::panel()) },
        // The banners float over the conversation, their cards almost opaque.
        { "error banner text", T::text(),
            T::over(withAlpha(T::panelRaised(), 0.98), T::workspace()) },
        { "update banner label", T::text(), T::over(withAlpha(T::panel(), 0.97), T::workspace()) },
        { "update banner message", T::muted(),
            T::over(withAlpha(T::panel(), 0.97), T::workspace()) },
        { "update banner message over the welcome view", T::muted(),
            T::over(withAlpha(T::panel(), 0.97), T::canvas()) },
    };
    return pairs;
}

// Symbols and fills that make a control out, against what lies around them.
const std::vector<Pair> &controlPairs()
{
    using T = KestroveTheme;
    static const std::vector<Pair> pairs {
        { "toolbar symbol on the canvas", T::muted(), T::canvas() },
        { "symbol on the sidebar (the project's \"+\")", T::muted(), T::sidebar() },
        { "symbol on a hovered sidebar row", T::muted(), T::selected() },
        { "composer symbol on its framed button", T::muted(), T::panel() },
        { "menu row symbol", T::muted(), T::panelRaised() },
        { "message action symbol", T::muted(), T::workspace() },
        { "send button on the composer", T::acid(), T::panel() },
        { "send arrow on the send button", T::acidInk(), T::acid() },
        { "prominent button on a card", T::acid(), T::panel() },
        { "selected section marker on the sidebar", T::acid(), T::sidebar() },
        { "destructive button outline", T::red(), T::panelRaised() },
    };
    return pairs;
}

} // namespace

TEST(Contrast, RatiosFollowTheLegibilityFormula)
{
    EXPECT_NEAR(KestroveTheme::contrast(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(KestroveTheme::contrast(Qt::black, Qt::black), 1.0, 1e-9);
    // The order of the two colours does not matter.
    EXPECT_NEAR(KestroveTheme::contrast(KestroveTheme::text(), KestroveTheme::panel()),
        KestroveTheme::contrast(KestroveTheme::panel(), KestroveTheme::text()), 1e-9);
    // #777 on white is the well-known 4.48.
    EXPECT_NEAR(KestroveTheme::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    // Half-transparent white over black is a mid grey.
    EXPECT_EQ(KestroveTheme::over(withAlpha(Qt::white, 0.5), Qt::black).red(), 128);
}

TEST(Contrast, EveryTextOfTheKitIsLegible)
{
    for (const Pair &pair : textPairs()) {
        const double ratio = KestroveTheme::contrast(pair.foreground, pair.background);
        EXPECT_GE(ratio, 4.5) << pair.use << ": " << ratio;
    }
}

TEST(Contrast, EveryControlOfTheKitStandsOut)
{
    for (const Pair &pair : controlPairs()) {
        const double ratio = KestroveTheme::contrast(pair.foreground, pair.background);
        EXPECT_GE(ratio, 3.0) << pair.use << ": " << ratio;
    }
}

// A thin symbol is drawn partly covered: what the eye sees is its most inked pixel, the
// tint at that pixel's cover over the background.
double drawnContrast(const QString &symbol, int size, const QColor &tint, const QColor &background)
{
    ShellIcons::installTheme();
    const QImage image = QIcon::fromTheme(ShellIcons::iconFor(symbol))
                             .pixmap(QSize(size, size), 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    int cover = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            cover = std::max(cover, qAlpha(image.pixel(x, y)));
    }
    return KestroveTheme::contrast(
        KestroveTheme::over(withAlpha(tint, cover / 255.0), background), background);
}

TEST(Contrast, TheProjectsPlusStandsOutAsDrawn)
{
    // The "+" beside a project's name, 11 points, on the sidebar and on a hovered row.
    EXPECT_GE(
        drawnContrast(QStringLiteral("plus"), 11, KestroveTheme::text(), KestroveTheme::sidebar()),
        3.0);
    EXPECT_GE(
        drawnContrast(QStringLiteral("plus"), 11, KestroveTheme::text(), KestroveTheme::selected()),
        3.0);
}

TEST(AltKey, UnderlinesTheMnemonicOnlyWhenAsked)
{
    const struct
    {
        const char *title;
        const char *plain;
        const char *underlined;
    } cases[] = {
        { "&File", "File", "<u>F</u>ile" },
        { "&View", "View", "<u>V</u>iew" },
        { "Save && Quit", "Save & Quit", "Save &amp; Quit" },
        { "A<B &C", "A<B C", "A&lt;B <u>C</u>" },
        { "Help", "Help", "Help" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AltKey::title(QString::fromUtf8(c.title), false), QString::fromUtf8(c.plain))
            << c.title;
        EXPECT_EQ(AltKey::title(QString::fromUtf8(c.title), true), QString::fromUtf8(c.underlined))
            << c.title;
    }
}

// The views tint every symbol in one colour: an icon drawn in several colours would turn
// into a solid blot, and a missing one into a gap.
TEST(ShellIcons, EverySymbolDrawsAOneColourGlyph)
{
    ShellIcons::installTheme();
    const QStringList symbols = ShellIcons::allSymbols();
    ASSERT_GT(symbols.size(), 100);
    for (const QString &symbol : symbols) {
        const QString name = ShellIcons::iconFor(symbol);
        ASSERT_FALSE(name.isEmpty()) << symbol.toStdString();
        ASSERT_TRUE(QIcon::hasThemeIcon(name))
            << symbol.toStdString() << " -> " << name.toStdString();
        // The sizes the views ask for, on plain and on high-density screens (where the
        // loader may take a larger size of the theme, drawn differently).
        for (const auto &[size, scale] : std::vector<std::pair<int, double>> { { 11, 1.0 },
                 { 16, 1.0 }, { 24, 1.0 }, { 32, 1.0 }, { 48, 1.0 }, { 16, 1.5 }, { 16, 2.0 } }) {
            const QImage image = QIcon::fromTheme(name)
                                     .pixmap(QSize(size, size), scale)
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull()) << symbol.toStdString();
            int inked = 0;
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) < 128)
                        continue;
                    ++inked;
                    // Near colours are one colour: antialiasing and rounding shift a step.
                    colours.insert(qRgb(qRed(pixel) / 32, qGreen(pixel) / 32, qBlue(pixel) / 32));
                }
            }
            EXPECT_GT(inked, 4) << symbol.toStdString() << " draws nothing at " << size << "@"
                                << scale;
            EXPECT_LE(colours.size(), 1)
                << symbol.toStdString() << " -> " << name.toStdString() << " draws in "
                << colours.size() << " colours at " << size << "@" << scale;
        }
    }
}

TEST(ShellIcons, UnknownSymbolsHaveNoIcon)
{
    EXPECT_TRUE(ShellIcons::iconFor(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(ShellIcons::allSymbols().contains(QStringLiteral("circle")));
}

namespace {

// The window a test document made, shown, active and keeping the desktop's habits.
QQuickWindow *showWithHabits(QQmlApplicationEngine &engine)
{
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->requestActivate();
    DesktopHabits::install(window);
    return window;
}

// A window of the kit's own controls: `body` inside an ApplicationWindow, shown.
QQuickWindow *showKitWindow(QQmlApplicationEngine &engine, const QByteArray &body)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport Kestrove.Controls\n"
                    "ApplicationWindow { width: 500; height: 400; visible: true\n"
        + body + "\n}");
    return showWithHabits(engine);
}

} // namespace

// A tip gives way once the user acts: a key or a press hides it while the pointer still rests
// on its owner, and it shows again when the pointer comes back.
TEST(DesktopHabits, AKeyOrAPressHidesTheTipUntilThePointerComesBack)
{
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                    "Window { width: 300; height: 200; visible: true\n"
                    "  TextField { objectName: \"field\"; x: 10; y: 10; width: 200; focus: true }\n"
                    "  Button { objectName: \"button\"; x: 10; y: 100; width: 80; height: 30;\n"
                    "    text: \"B\"; hoverEnabled: true; ToolTip.visible: hovered;\n"
                    "    ToolTip.text: \"tip\"; ToolTip.delay: 0 }\n"
                    "  Button { objectName: \"slow\"; x: 110; y: 100; width: 80; height: 30;\n"
                    "    text: \"S\"; hoverEnabled: true; ToolTip.visible: hovered;\n"
                    "    ToolTip.text: \"later\"; ToolTip.delay: 400 } }");
    QQuickWindow *window = showWithHabits(engine);
    ASSERT_NE(window, nullptr);
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
    auto *button = window->findChild<QQuickItem *>(QStringLiteral("button"));
    ASSERT_TRUE(field && button);
    field->forceActiveFocus();
    const QQmlProperty shared(button, QStringLiteral("ToolTip.toolTip"), qmlContext(window));
    auto tipShown = [&] {
        auto *tip = shared.read().value<QObject *>();
        return tip && tip->property("visible").toBool();
    };
    const QPoint away(250, 20);
    const QPoint onButton(50, 115);

    QTest::mouseMove(window, away);
    QTest::mouseMove(window, onButton);
    ASSERT_TRUE(kestrove::testing::waitUntil(tipShown));
    QTest::keyClick(window, Qt::Key_A);
    // It fades out, as a tip does.
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !tipShown(); }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("a"));

    QTest::mouseMove(window, away);
    QTest::mouseMove(window, onButton);
    ASSERT_TRUE(kestrove::testing::waitUntil(tipShown));
    QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !tipShown(); }));
    // Still on the button, the tip stays away.
    EXPECT_FALSE(kestrove::testing::waitUntil(tipShown, 300));

    // A click before a tip's delay is out keeps it from opening over what the click opened.
    QTest::mouseMove(window, away);
    QTest::mouseMove(window, QPoint(150, 115));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(150, 115));
    EXPECT_FALSE(kestrove::testing::waitUntil(tipShown, 900));
}

// Return and Enter press the focused button as Space does, and leave every other key's
// owner alone: a field still takes Return, a disabled button stays unpressed.
TEST(DesktopHabits, ReturnAndEnterPressTheFocusedButtonOnly)
{
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                    "Window { id: root; width: 300; height: 200; visible: true\n"
                    "  property int clicks: 0\n"
                    "  property int accepted: 0\n"
                    "  TextField { objectName: \"field\"; onAccepted: ++root.accepted }\n"
                    "  Button { objectName: \"button\"; y: 50; onClicked: ++root.clicks }\n"
                    "  Button { objectName: \"toggle\"; y: 100; checkable: true }\n"
                    "  Button { objectName: \"off\"; y: 150; enabled: false;\n"
                    "    onClicked: ++root.clicks } }");
    QQuickWindow *window = showWithHabits(engine);
    ASSERT_NE(window, nullptr);
    auto item
        = [&](const char *name) { return window->findChild<QQuickItem *>(QLatin1String(name)); };

    item("button")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(window->property("clicks").toInt(), 2);
    // With a modifier the key is someone else's (a shortcut's, the composer's new line).
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(window->property("clicks").toInt(), 2);

    item("toggle")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(item("toggle")->property("checked").toBool());

    // The press and its release make one click: the button is not left pressed.
    item("button")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyPress(window, Qt::Key_Return);
    EXPECT_TRUE(item("button")->property("pressed").toBool());
    EXPECT_EQ(window->property("clicks").toInt(), 2);
    QTest::keyRelease(window, Qt::Key_Return);
    EXPECT_FALSE(item("button")->property("pressed").toBool());
    EXPECT_EQ(window->property("clicks").toInt(), 3);

    item("off")->setFocus(true);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(window->property("clicks").toInt(), 3);

    item("field")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(window->property("accepted").toInt(), 1);
    EXPECT_EQ(window->property("clicks").toInt(), 3);
}

// Shift+F10 is the Menu key: it travels from the focused button up to whoever opens the menu;
// F10 alone stays F10.
TEST(DesktopHabits, ShiftF10IsTheMenuKey)
{
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                    "Window { id: root; width: 300; height: 200; visible: true\n"
                    "  property int menus: 0\n"
                    "  property int f10: 0\n"
                    "  Item { anchors.fill: parent; Keys.onMenuPressed: ++root.menus\n"
                    "    Keys.onPressed: (event) => { if (event.key === Qt.Key_F10) ++root.f10 }\n"
                    "    Button { objectName: \"button\" } } }");
    QQuickWindow *window = showWithHabits(engine);
    ASSERT_NE(window, nullptr);
    window->findChild<QQuickItem *>(QStringLiteral("button"))->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(window->property("menus").toInt(), 1);
    EXPECT_EQ(window->property("f10").toInt(), 0);
    QTest::keyClick(window, Qt::Key_F10);
    EXPECT_EQ(window->property("menus").toInt(), 1);
    EXPECT_EQ(window->property("f10").toInt(), 1);
}

// The tones the kit works out once are those the views worked out in script.
TEST(KitTheme, TheProseToneIsTheTextToneAt88Percent)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kestrove.Controls\nQtObject {\n"
                      "  property color scripted: Qt.rgba(KestroveTheme.text.r, "
                      "KestroveTheme.text.g, KestroveTheme.text.b, 0.88)\n"
                      "  property color named: KestroveTheme.proseText }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    const QColor scripted = object->property("scripted").value<QColor>();
    EXPECT_EQ(object->property("named").value<QColor>(), scripted);
    EXPECT_EQ(KestroveTheme::proseText(), scripted);
    EXPECT_EQ(scripted.rgba64(), KestroveTheme::proseText().rgba64());
}

// A busy button shows its spinner in place of its icon.
TEST(KitButton, ABusyButtonShowsItsSpinner)
{
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            warnings << e.toString();
    });
    engine.loadData("import QtQuick\nimport Kestrove.Controls\n"
                    "Window { width: 300; height: 200; visible: true\n"
                    "  KestroveButton { objectName: \"button\"; text: \"Connect\" } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    auto *button = window->findChild<QQuickItem *>(QStringLiteral("button"));
    ASSERT_NE(button, nullptr);
    button->setProperty("busy", true);
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] { return window->findChild<QQuickItem *>(QStringLiteral("buttonSpinner")); }));
    auto *spinner = window->findChild<QQuickItem *>(QStringLiteral("buttonSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->property("variant").toString(), QStringLiteral("thin"));
    EXPECT_EQ(spinner->property("tint").value<QColor>(), button->property("ink").value<QColor>());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// A dialog that names its field gives it the keys when it opens: what the user types goes
// into the field, not to the window behind, which the dialog blocks.
TEST(KitDialog, TypingGoesIntoTheFieldItNames)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "property alias dialog: box\n"
        "KestroveTextField { objectName: \"behind\"; focus: true }\n"
        "KestroveDialog { id: box; initialFocus: field\n"
        "  contentItem: KestroveTextField { id: field; objectName: \"field\" } }");
    ASSERT_NE(window, nullptr);
    auto *dialog = window->property("dialog").value<QObject *>();
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
    auto *behind = window->findChild<QQuickItem *>(QStringLiteral("behind"));
    ASSERT_TRUE(dialog && field && behind);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return field->hasActiveFocus(); }));
    kestrove::testing::typeKeys(window, QStringLiteral("kept"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("kept"));
    EXPECT_EQ(behind->property("text").toString(), QString());
}

// A drop-down lists its choices by their names, whatever kind of list holds them: a list the
// C++ side hands over, a list written in the view, or plain texts.
TEST(KitComboBox, TheOpenListShowsEveryChoicesName)
{
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("handedOver"),
        QVariantList { QVariantMap { { QStringLiteral("label"), QStringLiteral("Codex") } },
            QVariantMap { { QStringLiteral("label"), QStringLiteral("Claude") } } });
    QQuickWindow *window = showKitWindow(engine,
        "Column {\n"
        "  KestroveComboBox { objectName: \"handedOver\"; model: handedOver; textRole: \"label\" "
        "}\n"
        "  KestroveComboBox { objectName: \"written\"; textRole: \"label\"\n"
        "    model: [{ label: \"Codex\" }, { label: \"Claude\" }] }\n"
        "  KestroveComboBox { objectName: \"texts\"; model: [\"Codex\", \"Claude\"] } }");
    ASSERT_NE(window, nullptr);
    for (const char *name : { "handedOver", "written", "texts" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kestrove::testing::openListTexts(
                      window->findChild<QQuickItem *>(QString::fromLatin1(name))),
            (QStringList { QStringLiteral("Codex"), QStringLiteral("Claude") }));
    }
}

// The open list is as wide as its longest choice, so a narrow box's choices read whole; it
// is never narrower than the box.
TEST(KitComboBox, TheOpenListFitsItsLongestChoice)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "Column {\n"
        "  KestroveComboBox { objectName: \"narrow\"; width: 90\n"
        "    model: [\"Manual\", \"When project changes\"] }\n"
        "  KestroveComboBox { objectName: \"wide\"; width: 260; model: [\"Daily\"] } }");
    ASSERT_NE(window, nullptr);
    for (const char *name : { "narrow", "wide" }) {
        SCOPED_TRACE(name);
        auto *box = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        auto *popup = box->property("popup").value<QObject *>();
        QMetaObject::invokeMethod(popup, "open");
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        const int last = box->property("count").toInt() - 1;
        QQuickItem *row = nullptr;
        ASSERT_TRUE(kestrove::testing::waitUntil([&] {
            QMetaObject::invokeMethod(
                list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, last));
            return row != nullptr;
        }));
        auto *label = row->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->property("truncated").toBool());
        EXPECT_GE(popup->property("width").toReal(), box->width());
        QMetaObject::invokeMethod(popup, "close");
        kestrove::testing::waitUntil([&] { return !popup->property("visible").toBool(); });
    }
}

// A dialog with one button and nothing else named to take the keys answers Return with it.
TEST(KitDialog, ReturnAnswersADialogWithOneButton)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "property alias dialog: box\n"
        "KestroveDialog { id: box; title: \"Voice dictation unavailable\"\n"
        "  footer: KestroveDialogButtons { KestroveButton { text: \"OK\";\n"
        "    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } } }");
    ASSERT_NE(window, nullptr);
    auto *dialog = window->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return dialog->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(
        kestrove::testing::waitUntil([&] { return !dialog->property("visible").toBool(); }));
}

// Tab keeps what it reaches in sight: a field below the shown part of a scrolling view
// scrolls into view, and Shift+Tab brings the first back.
TEST(DesktopHabits, TabScrollsTheControlItReachesIntoView)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "Flickable { objectName: \"view\"; width: 300; height: 120; contentHeight: fields.height\n"
        "  Column { id: fields; spacing: 20\n"
        "    Repeater { model: 8\n"
        "      KestroveTextField { required property int index; objectName: \"field\" + index;\n"
        "        width: 280 } } } }");
    ASSERT_NE(window, nullptr);
    auto *view = window->findChild<QQuickItem *>(QStringLiteral("view"));
    ASSERT_NE(view, nullptr);
    // The fields a repeater made are reached through the items, not the objects.
    const auto field = [&](const char *name) -> QQuickItem * {
        for (QQuickItem *column :
            view->property("contentItem").value<QQuickItem *>()->childItems()) {
            for (QQuickItem *item : column->childItems()) {
                if (item->objectName() == QLatin1String(name))
                    return item;
            }
        }
        return nullptr;
    };
    ASSERT_NE(field("field0"), nullptr);
    field("field0")->forceActiveFocus(Qt::TabFocusReason);
    const auto inSight = [&](const char *name) {
        QQuickItem *reached = field(name);
        if (!reached || !reached->hasActiveFocus())
            return false;
        const QRectF shown = reached->mapRectToItem(view, reached->boundingRect());
        return shown.top() >= 0 && shown.bottom() <= view->height();
    };
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return inSight("field0"); }));
    for (int press = 0; press < 5; ++press)
        QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return inSight("field5"); }));
    for (int press = 0; press < 5; ++press)
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return inSight("field0"); }));
}

// A menu's rows line their text up when any row shows a symbol, a submenu's row included;
// a menu without symbols keeps no room for them.
TEST(KitMenu, RowsLineUpTheirTextWhenAnyRowShowsASymbol)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "property alias mixed: mixed\n"
        "property alias plain: plain\n"
        "KestroveMenu { id: mixed\n"
        "  KestroveMenuItem { text: \"Copy conversation\"; symbol: \"doc.on.doc\" }\n"
        "  KestroveMenu { title: \"Next message with\"; KestroveMenuItem { text: \"Grok\" } } }\n"
        "KestroveMenu { id: plain; KestroveMenuItem { text: \"Grok\" } }");
    ASSERT_NE(window, nullptr);
    // Where a row's text starts in its open menu.
    const auto textX = [&](const char *menuName, const QString &text) -> std::optional<qreal> {
        auto *menu = window->property(menuName).value<QObject *>();
        QMetaObject::invokeMethod(menu, "open");
        if (!kestrove::testing::waitUntil([&] { return menu->property("opened").toBool(); }))
            return std::nullopt;
        // The rows are laid out for the frame that shows them.
        QSignalSpy shown(window, &QQuickWindow::frameSwapped);
        window->update();
        if (!shown.wait(5000))
            return std::nullopt;
        const QQuickItem *content = menu->property("contentItem").value<QQuickItem *>();
        std::optional<qreal> x;
        for (QQuickItem *label : window->contentItem()->findChildren<QQuickItem *>()) {
            if (label->inherits("QQuickText") && label->isVisible()
                && label->property("text").toString() == text)
                x = label->mapToScene({}).x() - content->mapToScene({}).x();
        }
        QMetaObject::invokeMethod(menu, "close");
        kestrove::testing::waitUntil([&] { return !menu->property("visible").toBool(); });
        return x;
    };
    const auto symbolRow = textX("mixed", QStringLiteral("Copy conversation"));
    const auto submenuRow = textX("mixed", QStringLiteral("Next message with"));
    const auto plainRow = textX("plain", QStringLiteral("Grok"));
    ASSERT_TRUE(symbolRow && submenuRow && plainRow);
    EXPECT_EQ(*submenuRow, *symbolRow);
    EXPECT_LT(*plainRow, *symbolRow);
}

// The arrows walk the buttons of a list a view marks, past a field on the way, and stop at
// its ends; a button outside such a list, and a field, keep their arrows.
TEST(DesktopHabits, TheArrowsWalkTheButtonsOfAMarkedList)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "Column {\n"
        "  Column { property bool arrowKeysMoveFocus: true\n"
        "    KestroveButton { objectName: \"first\"; text: \"First\" }\n"
        "    KestroveTextField { objectName: \"search\"; text: \"abc\" }\n"
        "    KestroveButton { objectName: \"second\"; text: \"Second\" }\n"
        "    KestroveButton { objectName: \"last\"; text: \"Last\" } }\n"
        "  KestroveButton { objectName: \"outside\"; text: \"Outside\" } }");
    ASSERT_NE(window, nullptr);
    const auto item = [&](const char *name) {
        return window->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    const auto focused = [&] {
        QQuickItem *item = window->activeFocusItem();
        return item ? item->objectName() : QString();
    };
    item("first")->forceActiveFocus(Qt::TabFocusReason);
    const struct
    {
        Qt::Key key;
        const char *then;
    } steps[] = { { Qt::Key_Down, "second" }, { Qt::Key_Down, "last" }, { Qt::Key_Down, "last" },
        { Qt::Key_Up, "second" }, { Qt::Key_Up, "first" }, { Qt::Key_Up, "first" } };
    for (const auto &step : steps) {
        QTest::keyClick(window, step.key);
        EXPECT_EQ(focused(), QLatin1String(step.then));
    }
    // The keys a button walks to show it, as Tab's do.
    EXPECT_TRUE(item("first")->property("visualFocus").toBool());

    item("outside")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(focused(), QStringLiteral("outside"));
    item("search")->forceActiveFocus(Qt::TabFocusReason);
    item("search")->setProperty("cursorPosition", 3);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(focused(), QStringLiteral("search"));
    EXPECT_EQ(item("search")->property("cursorPosition").toInt(), 2);
}

// The kit's lists of rows come from every area as that area's own type, or are written in a
// view: a segmented choice shows a segment per row, whatever list holds them, named and
// labelled from the row, and a click hands back the row's value.
TEST(KitSegmentedControl, ASegmentPerRowOfAnyList)
{
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("handedOver"),
        QVariantList { QVariantMap { { QStringLiteral("value"), QStringLiteral("image") },
                           { QStringLiteral("label"), QStringLiteral("Image") },
                           { QStringLiteral("symbol"), QStringLiteral("photo") } },
            QVariantMap { { QStringLiteral("value"), QStringLiteral("video") },
                { QStringLiteral("label"), QStringLiteral("Video") } } });
    QQuickWindow *window = showKitWindow(engine,
        "property string chosen\n"
        "Column {\n"
        "  KestroveSegmentedControl { width: 300; model: handedOver\n"
        "    segmentObjectName: \"handed_\"; currentValue: \"video\"\n"
        "    onActivated: (value) => chosen = value }\n"
        "  KestroveSegmentedControl { width: 300; segmentObjectName: \"written_\"\n"
        "    model: [{ value: \"image\", label: \"Image\" },\n"
        "      { value: \"video\", label: \"Video\" }]\n"
        "    onActivated: (value) => chosen = value } }");
    ASSERT_NE(window, nullptr);
    // The segments a repeater made are reached through the items, not the objects.
    const std::function<QQuickItem *(QQuickItem *, const QString &)> find
        = [&](QQuickItem *under, const QString &name) -> QQuickItem * {
        for (QQuickItem *item : under->childItems()) {
            if (item->objectName() == name)
                return item;
            if (QQuickItem *found = find(item, name))
                return found;
        }
        return nullptr;
    };
    const auto segment = [&](const QString &name) { return find(window->contentItem(), name); };
    for (const char *prefix : { "handed_", "written_" }) {
        SCOPED_TRACE(prefix);
        const QString name = QString::fromLatin1(prefix);
        auto *image = segment(name + QStringLiteral("image"));
        auto *video = segment(name + QStringLiteral("video"));
        ASSERT_TRUE(image && video);
        EXPECT_EQ(image->property("text").toString(), QStringLiteral("Image"));
        EXPECT_EQ(video->property("text").toString(), QStringLiteral("Video"));
        QMetaObject::invokeMethod(image, "clicked");
        EXPECT_EQ(window->property("chosen").toString(), QStringLiteral("image"));
        QMetaObject::invokeMethod(video, "clicked");
        EXPECT_EQ(window->property("chosen").toString(), QStringLiteral("video"));
    }
    EXPECT_TRUE(segment(QStringLiteral("handed_video"))->property("chosen").toBool());
    EXPECT_FALSE(segment(QStringLiteral("handed_image"))->property("chosen").toBool());
}

// A view's method asked for later runs from the event loop, once however often it was asked
// for meanwhile.
TEST(Later, RunsAMethodOnceFromTheEventLoop)
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "property QtObject runner: QtObject { id: runner; property int runs\n"
        "  function run() { ++runs } }\n"
        "function askTwice() { Later.call(runner, \"run\"); Later.call(runner, \"run\") }");
    ASSERT_NE(window, nullptr);
    auto *runner = window->property("runner").value<QObject *>();
    ASSERT_NE(runner, nullptr);
    QMetaObject::invokeMethod(window, "askTwice");
    EXPECT_EQ(runner->property("runs").toInt(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runner->property("runs").toInt(), 1);
    QMetaObject::invokeMethod(window, "askTwice");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runner->property("runs").toInt(), 2);
}

// A popup written in a file of its own is built on first use from the values it is handed,
// and keeps following them afterwards: a row that comes to show another conversation must
// not leave its menu acting on the one it showed before.
TEST(KitPopupLoader, APopupFromAFileFollowsTheValuesItIsHanded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Probe.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "import QtQuick\nItem { objectName: \"probe\"; required property string threadId }\n");
    file.close();
    QQmlApplicationEngine engine;
    QQuickWindow *window = showKitWindow(engine,
        "property string current: \"first\"\n"
        "property alias loader: popup\n"
        "PopupLoader { id: popup; source: \""
            + QUrl::fromLocalFile(file.fileName()).toEncoded()
            + "\"\n  properties: ({ threadId: current }) }");
    ASSERT_NE(window, nullptr);
    auto *loader = window->property("loader").value<QObject *>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(window->findChild<QObject *>(QStringLiteral("probe")), nullptr);
    QObject *item = nullptr;
    QMetaObject::invokeMethod(loader, "built", Q_RETURN_ARG(QObject *, item));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->property("threadId").toString(), QStringLiteral("first"));
    window->setProperty("current", QStringLiteral("second"));
    EXPECT_EQ(item->property("threadId").toString(), QStringLiteral("second"));
}
