/*
 * Drives a settings window from tests with synthetic mouse and key events. A test calls open()
 * once, which starts the model, builds the update controller and hands over to reopen(), where the
 * presenter and then the QML window are made. The helpers then look items up by object name in the
 * live item tree, so they need a window that opened successfully. The window depends on the
 * presenter, and the presenter on the update controller, which fixes the order of teardown.
 */
#pragma once

#include "app/FakeUpdateFramework.h"
#include "providers/ProvidersFixture.h"

#include "ui/controls/ShellIcons.h"
#include "ui/settings/SettingsPresenter.h"
#include "updates/UpdateController.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kestrove::ui::settings::testing {

// Answers the executable chooser with whatever the test put in `answer`.
class ScriptedChooser : public ExecutableChooser
{
public:
    // Answers synchronously: done runs before choose returns, so a test must set `answer` before
    // the action that asks. The titles pile up in call order.
    void choose(const QString &title, std::function<void(std::optional<QString>)> done) override
    {
        titles.append(title);
        done(answer);
    }
    std::optional<QString> answer;
    QStringList titles;
};

// The real settings window over the real model, with fake runtimes on a temporary PATH, a
// memory clipboard and an update controller whose updater never reads a feed.
class SettingsFixture : public providers::testing::ProvidersFixture
{
protected:
    void SetUp() override
    {
        ProvidersFixture::SetUp();
        ui::controls::ShellIcons::installTheme();
    }

    void TearDown() override
    {
        // The window goes first because its bindings read the presenter and run in the engine. The
        // presenter was built from *m_updates, so the controller outlives it, and the base fixture
        // is torn down last.
        delete m_window;
        m_window = nullptr;
        m_presenter.reset();
        m_engine.reset();
        m_updates.reset();
        ProvidersFixture::TearDown();
    }

    // Starts the model, then opens the window (the model's start-up detections settled).
    void open(std::function<void(engine::AppModelEnvironment &)> adjust = {})
    {
        engine::AppModel &model = startModel(std::move(adjust));
        auto framework = std::make_unique<FakeUpdateFramework>();
        // The raw pointer is taken before ownership moves into the options, so tests can still
        // reach the fake through it.
        m_updater = framework.get();
        updates::UpdateController::Options options;
        options.framework = std::move(framework);
        options.defaults = m_defaults.get();
        m_updates = std::make_unique<updates::UpdateController>(std::move(options));
        reopen(model);
    }

    // Replaces the window and the presenter but keeps the model, controller and engine, so a test
    // can check what survives closing the window. It dereferences m_updates, so open() must have
    // run before. A failed ASSERT returns from this function alone; the caller carries on.
    void reopen(engine::AppModel &model)
    {
        delete m_window;
        m_window = nullptr;
        SettingsPresenter::Options options;
        options.chooser = m_windowChooses ? nullptr : &m_chooser;
        m_presenter = std::make_unique<SettingsPresenter>(
            model, *m_updates, *m_defaults, std::move(options));
        if (!m_engine) {
            m_engine = std::make_unique<QQmlEngine>();
            m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        }
        QQmlComponent component(m_engine.get(),
            QUrl(QStringLiteral("qrc:/qt/qml/Kestrove/Settings/SettingsWindow.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Passing the presenter as an initial property means `settings` is already set when the
        // bindings are first evaluated.
        QObject *object = component.createWithInitialProperties(
            { { QStringLiteral("settings"), QVariant::fromValue<QObject *>(m_presenter.get()) } });
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        m_window = qobject_cast<QQuickWindow *>(object);
        ASSERT_NE(m_window, nullptr);
        m_window->show();
        m_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        settle();
    }

    // Depth first, parent before children, so the first visible match wins when a name occurs
    // twice. A null start gives null, which lets textIn() pass on a parent that was not found.
    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    // The visible item named `name`, or null.
    QQuickItem *find(const QString &name) const { return findIn(m_window->contentItem(), name); }
    QQuickItem *find(const char *name) const { return find(QString::fromUtf8(name)); }

    // The marker keeps an absent item distinct from one whose text is empty.
    QString text(const char *name) const
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    QString textIn(const char *parentName, const char *name) const
    {
        QQuickItem *item = findIn(find(parentName), QString::fromUtf8(name));
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    QColor colorOf(QQuickItem *item) const
    {
        return item ? item->property("color").value<QColor>() : QColor();
    }
    // False for a missing item as well as for a disabled one.
    bool enabled(const char *name) const
    {
        QQuickItem *item = find(name);
        return item && item->isEnabled();
    }

    // Scrolls every flickable around `item` so that it is on screen.
    static void scrollTo(QQuickItem *item)
    {
        for (QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
            // Flickables are recognised by their properties, not by type; other ancestors are
            // skipped.
            if (!a->property("contentY").isValid() || !a->property("contentHeight").isValid())
                continue;
            auto *content = a->property("contentItem").value<QQuickItem *>();
            if (!content)
                continue;
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            // The floor of 0 keeps the clamp bounds in order when the content is shorter than the
            // view. With content 600 high, a view of 400 and an item at y 500, maxY is 200 and the
            // wanted 460 becomes 200.
            const double maxY
                = std::max(0.0, a->property("contentHeight").toDouble() - a->height());
            a->setProperty("contentY", std::clamp(y - 40, 0.0, maxY));
        }
    }

    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        scrollTo(item);
        QCoreApplication::processEvents();
        // Computed after scrolling, since the scroll moves the item's centre in the scene.
        const QPoint at
            = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    void click(const char *name)
    {
        QQuickItem *item = find(name);
        ASSERT_NE(item, nullptr) << name;
        click(item);
    }

    // Types into a text field as the user would.
    void type(const char *name, const QString &keys, bool clearFirst = false)
    {
        QQuickItem *field = find(name);
        ASSERT_NE(field, nullptr) << name;
        scrollTo(field);
        field->forceActiveFocus();
        if (clearFirst)
            QMetaObject::invokeMethod(field, "selectAll");
        // Keys are sent one by one as Latin-1, so `keys` must stay within that set. After
        // selectAll the first key replaces the old text; with empty `keys` the text stays, merely
        // selected.
        for (const QChar c : keys)
            QTest::keyClick(m_window, c.toLatin1());
        QCoreApplication::processEvents();
    }

    void go(const char *destination)
    {
        m_presenter->setDestination(QString::fromUtf8(destination));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<updates::UpdateController> m_updates;
    FakeUpdateFramework *m_updater = nullptr;
    ScriptedChooser m_chooser;
    // No chooser is given to the presenter: the window's own answers.
    bool m_windowChooses = false;
    std::unique_ptr<SettingsPresenter> m_presenter;
    std::unique_ptr<QQmlEngine> m_engine;
    // Owned by the fixture and deleted by hand in reopen() and TearDown().
    QQuickWindow *m_window = nullptr;
};

} // namespace kestrove::ui::settings::testing
