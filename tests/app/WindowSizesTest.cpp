// The real window at the sizes a desktop gives it: every text that shows is whole, the
// banners lie one below the other, and the composer lies inside the window.
#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "model/AppSection.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

using kestrove::app::KestroveApp;
using kestrove::model::AppSection;

namespace {

class WindowSizes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kestrove::testing::prepareFirstStart();
        auto updater = std::make_unique<FakeUpdateFramework>();
        m_updater = updater.get();
        m_app = std::make_unique<KestroveApp>(std::move(updater));
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        m_app.reset();
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
    }

    static void collect(QQuickItem *item, QList<QQuickItem *> &out)
    {
        out.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, out);
    }
    QList<QQuickItem *> items() const
    {
        QList<QQuickItem *> all;
        collect(m_window->contentItem(), all);
        return all;
    }
    QQuickItem *find(const QString &name) const
    {
        for (QQuickItem *item : items()) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }
    // Seen: shown, not faded out, with some part inside the window.
    bool seen(QQuickItem *item) const
    {
        if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return false;
        for (QQuickItem *up = item; up; up = up->parentItem()) {
            if (up->opacity() <= 0.01)
                return false;
        }
        return drawn(item).intersects(QRectF(QPointF(0, 0), m_window->size()));
    }
    static QRectF drawn(QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    void settle()
    {
        ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window, 30000));
        // The banners' and the layout's short transitions come to their ends.
        QTest::qWait(0);
        ASSERT_TRUE(kestrove::testing::waitUntil([&] {
            QCoreApplication::processEvents();
            return QQuickTest::qWaitForPolish(m_window, 100);
        }));
    }
    // The texts that show cut ("…" or lines left out), by what they say.
    QStringList cutTexts() const
    {
        QStringList cut;
        for (QQuickItem *item : items()) {
            if (!item->inherits("QQuickText") || !seen(item))
                continue;
            if (item->property("truncated").toBool()) {
                const QQuickItem *named = item;
                while (named && named->objectName().isEmpty())
                    named = named->parentItem();
                cut.append((named ? named->objectName() : QString()) + QStringLiteral(": ")
                    + item->property("text").toString());
            }
        }
        return cut;
    }

    std::unique_ptr<KestroveApp> m_app;
    QQuickWindow *m_window = nullptr;
    FakeUpdateFramework *m_updater = nullptr;
};

struct Size
{
    const char *name;
    QSize window;
    double interfaceScale;
};

} // namespace

// 760 points wide (where the compact layout begins), a laptop's 1280×800, and a 1920×1080
// screen at 150 % (its 1280×720 points, drawn here by the window's own interface scale).
TEST_F(WindowSizes, NothingIsCutOrCoveredAtTheDesktopsSizes)
{
    const Size sizes[] = {
        { "760 wide", QSize(760, 780), 1.0 },
        { "1280x800", QSize(1280, 800), 1.0 },
        { "150% of 1920x1080", QSize(1920, 1080), 1.5 },
    };
    // With an update offered and an error: both banners show.
    m_updater->findScheduledUpdate(QStringLiteral("2.0.0"));
    m_app->model().setErrorMessage(QStringLiteral("The project folder could not be read."));
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        m_app->model().setInterfaceScale(size.interfaceScale);
        for (const AppSection section : { AppSection::chat, AppSection::build }) {
            SCOPED_TRACE(section == AppSection::chat ? "Chat" : "Code");
            m_app->model().setSelectedSection(section);
            m_window->resize(size.window);
            ASSERT_TRUE(
                kestrove::testing::waitUntil([&] { return m_window->size() == size.window; }));
            // The banners have come in (they fade in) and the layout is done.
            QQuickItem *update = nullptr;
            QQuickItem *error = nullptr;
            ASSERT_TRUE(kestrove::testing::waitUntil([&] {
                update = find(QStringLiteral("updateStatusBanner"));
                error = find(QStringLiteral("errorBanner"));
                return update && error && update->opacity() == 1.0 && error->opacity() == 1.0;
            }));
            settle();
            EXPECT_EQ(cutTexts().join(QStringLiteral(" | ")).toStdString(), "");

            // The banners lie one below the other, over the detail and inside the window.
            ASSERT_TRUE(seen(update));
            ASSERT_TRUE(seen(error));
            EXPECT_LE(drawn(update).bottom(), drawn(error).top());
            const QRectF window(QPointF(0, 0), m_window->size());
            EXPECT_TRUE(window.contains(drawn(error)));
            QQuickItem *detail = find(QStringLiteral("detail"));
            ASSERT_NE(detail, nullptr);
            EXPECT_TRUE(drawn(detail).adjusted(-1, -1, 1, 1).contains(drawn(update)));

            // What the section shows starts below the banners (it moves down as they come
            // in): they cover none of it.
            const auto uncovered = [&] {
                for (QQuickItem *child : detail->childItems()) {
                    if (child->objectName() != QLatin1String("bannerStack") && seen(child)
                        && drawn(child).top() < drawn(error).bottom())
                        return false;
                }
                return true;
            };
            EXPECT_TRUE(kestrove::testing::waitUntil(uncovered));

            // The composer lies wholly inside the window, below the banners.
            if (section == AppSection::chat) {
                QQuickItem *composer = find(QStringLiteral("composerToolbar"));
                ASSERT_NE(composer, nullptr);
                ASSERT_TRUE(seen(composer));
                EXPECT_TRUE(window.contains(drawn(composer)));
                EXPECT_GE(drawn(composer).top(), drawn(error).bottom());
            }
        }
    }
}

// A first start on a screen with less room than the window's designed size (a 1920×1080
// screen at 150 % leaves 1280×720 points) opens within it.
TEST_F(WindowSizes, TheFirstWindowFitsTheScreen)
{
    const QSize room = m_window->screen()->availableSize();
    EXPECT_LE(m_window->width(), room.width());
    EXPECT_LE(m_window->height(), room.height());
    EXPECT_EQ(m_window->size(),
        QSize(std::min(KestroveApp::kDefaultWidth, room.width()),
            std::min(KestroveApp::kDefaultHeight, room.height())));
}
